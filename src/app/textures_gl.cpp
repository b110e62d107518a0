/*
 * Owns the window's OpenGL texture names: a Texture keeps its GL name in `id`, upload_texture
 * creates it on first use and then only replaces the image, and release_texture deletes it on
 * move-assignment and destruction. Every upload bumps a file-local counter. Each call needs a
 * current GL context.
 */
#include <GL/gl.h>

#include "app/textures.h"

namespace {
long uploads = 0;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this guard a self-move would delete the texture and then keep its dead name.
    if (this != &other) {
        release_texture(*this);
        id = other.id;
        other.id = 0;
    }
    return *this;
}

Texture::~Texture() { release_texture(*this); }

void upload_texture(Texture& texture, const std::uint8_t* rgba, int width, int height) {
    // Zero marks no texture yet; glGenTextures never hands out zero.
    GLuint name = static_cast<GLuint>(texture.id);
    if (!name) {
        glGenTextures(1, &name);
        texture.id = name;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The whole image is specified again each time, so width and height may differ from the last
    // upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    ++uploads;
}

void release_texture(Texture& texture) {
    if (!texture.id) return;
    GLuint name = static_cast<GLuint>(texture.id);
    glDeleteTextures(1, &name);
    texture.id = 0;
}

void* texture_handle(const Texture& texture) { return reinterpret_cast<void*>(texture.id); }

long texture_uploads() { return uploads; }
