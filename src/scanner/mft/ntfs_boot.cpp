/*
 * Recognises an NTFS boot sector from fixed bytes alone, without parsing any of its geometry.
 */
#include "scanner/mft/ntfs_boot.h"

#include <cstring>

bool is_ntfs_boot_sector(std::span<const std::uint8_t> sector) {
    if (sector.size() < NTFS_BOOT_BYTES) return false;
    return std::memcmp(sector.data() + 3, "NTFS    ", 8) == 0 && sector[510] == 0x55 && sector[511] == 0xAA;
}
