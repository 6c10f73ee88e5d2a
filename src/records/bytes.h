// Little-endian fields of the image and of the containers around it,
// decoded byte by byte whatever the host's own byte order. A leaf of leaves:
// it includes nothing of voxen.
#pragma once

#include <cstdint>

inline std::uint16_t ld16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ld32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
