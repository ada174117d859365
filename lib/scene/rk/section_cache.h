#pragma once
// Decoded container sections of one level, looked up by the id that a
// section-1 chunk names. Each section is decoded once; the bytes of a cached
// section never move while the cache lives (map nodes are stable and the
// vectors are never touched again), so spans into them stay valid.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "data/bze.h"

namespace tn {

class RkSectionCache {
  public:
    explicit RkSectionCache(const BzeFile& file) : file_(file) {}

    // The decoded bytes of the section with this id, or null when the
    // container has none (nothing is cached then).
    const std::vector<std::uint8_t>* find(std::uint32_t id);

  private:
    const BzeFile& file_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> sections_;
};

}  // namespace tn
