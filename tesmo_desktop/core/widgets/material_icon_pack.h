#pragma once
// The Material Design icons' SVGs, from the pack file beside the App library
// (assets/material-icons.pack, made at build time by tools/material-icons/pack_icons.py).
// Only the icons asked for are read, with plain reads: nothing of the pack is mapped.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tesmo::material_icon_pack {

// The generated index: names ("<style>/<name>") in byte order, NUL-separated in kNames.
struct Entry {
  std::uint32_t name;    // offset in kNames
  std::uint32_t offset;  // of the SVG in the pack
  std::uint32_t size;
};
extern const std::size_t kCount;
extern const std::uint64_t kPackSize;
extern const char kNames[];
extern const Entry kEntries[];

// The pack's path: assets/material-icons.pack beside the App library.
QString defaultPackPath();

// Whether the set has the icon ("outlined/phone"); needs no file.
bool has(const QString& key);

// The icon's SVG, read from the pack at path; none for an unknown key or a pack that cannot be
// read or is not the one the index was made for (logged once).
std::optional<QByteArray> svg(const QString& key, const QString& path = defaultPackPath());

}  // namespace tesmo::material_icon_pack
