#pragma once

// The one module that owns GPU textures: made, replaced and freed on the UI
// thread. The window links the OpenGL version (textures_gl.cpp); headless
// tests and benchmarks link one that keeps no GPU state (textures_headless.cpp).

#include <cstdint>

// Move-only: a texture is freed with the record that holds it.
struct Texture {
    std::uintptr_t id = 0;  // 0: none yet

    Texture() = default;
    Texture(Texture&& other) noexcept : id(other.id) { other.id = 0; }
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();
};

// Makes the texture on first use, else replaces its image. Sampled with
// nearest-neighbour filtering and no mipmaps: one texel per screen pixel.
void upload_texture(Texture& texture, const std::uint8_t* rgba, int width, int height);
void release_texture(Texture& texture);
// For ImGui's draw list.
void* texture_handle(const Texture& texture);
// Uploads so far in this process.
long texture_uploads();
