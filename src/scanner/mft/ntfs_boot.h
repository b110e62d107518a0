#pragma once

// Whether a volume's first sector is an NTFS boot sector. Kept apart from the
// MFT reader, with nothing but the standard library, because the privileged
// volume opener links it: the less code runs as root, the better.

#include <cstddef>
#include <cstdint>
#include <span>

// Bytes of the volume that decide: the boot sector's 512, whatever the
// device's sector size (its signature sits at 510 either way).
inline constexpr std::size_t NTFS_BOOT_BYTES = 512;

// The OEM id "NTFS    " at byte 3 and the signature 0x55 0xAA at byte 510.
// Fewer bytes than NTFS_BOOT_BYTES are no boot sector.
bool is_ntfs_boot_sector(std::span<const std::uint8_t> sector);
