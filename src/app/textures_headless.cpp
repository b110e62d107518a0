// Textures without a GPU, for the headless tests and benchmarks: every upload
// gets a fresh id and is counted, nothing else is kept.

#include "app/textures.h"

namespace {
long uploads = 0;
std::uintptr_t next_id = 1;
}  // namespace

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        id = other.id;
        other.id = 0;
    }
    return *this;
}

Texture::~Texture() = default;

void upload_texture(Texture& texture, const std::uint8_t*, int, int) {
    if (!texture.id) texture.id = next_id++;
    ++uploads;
}

void release_texture(Texture& texture) { texture.id = 0; }

void* texture_handle(const Texture& texture) { return reinterpret_cast<void*>(texture.id); }

long texture_uploads() { return uploads; }
