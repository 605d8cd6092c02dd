#pragma once
// The six 256-entry colour maps that colour 2-D images and colour-mapped traces.
//
// colormap_data holds all six as tables of red, green, blue doubles in 0..1, entry 0 for
// the lowest value and entry 255 for the highest. Every display engine derives from it,
// so each carries its own copy, filled once by the constructor and never changed again:
// a pointer from get_colormap stays valid for the object's life.

#include "display/display_types.h"

#include <array>
#include <cstddef>

inline constexpr size_t colormap_entries = 256;
// Bytes of one table (256 entries of three doubles), as a back end copies it to a device.
inline constexpr size_t colormap_table_bytes = colormap_entries * 3 * sizeof(double);

// The names the display settings show, indexed by colormapId 0..5.
inline constexpr std::array<const char*, 6> colormap_names = {"Gray", "Viridis", "Magma", "Inferno", "Plasma", "HSV"};

class colormap_data {
  public:
    colormap_data();

    // The first of the 256 entries (three doubles each) of the selected table; any id
    // outside 0..5, negative ones included, gives Inferno.
    const double* get_colormap(colormapId id) const;

  private:
    // Stored contiguously in this order, which is not the order of the ids.
    enum table_index { gray, magma, inferno, plasma, viridis, hsv, table_count };

    double m_tables[table_count][colormap_entries][3];
};
