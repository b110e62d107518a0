// Writes the program's icon as PNG files at the sizes desktops ask for, for
// the install step: ombrel-icons OUTDIR writes OUTDIR/<size>.png.

#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>

#include "app/icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ombrel-icons OUTDIR\n");
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string path = std::string(argv[1]) + "/" + std::to_string(size) + ".png";
        if (!stbi_write_png(path.c_str(), size, size, 4, make_icon(size).data(), size * 4)) {
            std::fprintf(stderr, "ombrel-icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
