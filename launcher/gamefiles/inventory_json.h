#pragma once
// The inventory as one compact JSON document, assembled by hand so that the
// member order, the absence of white space and the escaping are fixed:
//
//   {"schema":"tovrin-manifest/1","root":..,"game":..,"exe":..,"exeVersion":..,
//    "fileCount":N,"totalBytes":N,"summary":{..},"files":[{..},..]}\n
//
// Strings keep well-formed UTF-8 as it is; control bytes and every byte that
// is not part of a well-formed UTF-8 sequence are written as \u00XX.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gamefiles/inventory.h"

namespace tovrin {

std::string writeInventoryJson(const FolderInventory& inventory);

// Appends the bytes as one JSON string literal, quotes included.
void appendJsonString(std::string& out, const char* data, std::size_t size);
std::string jsonString(const char* data, std::size_t size);

}  // namespace tovrin
