// The colour maps: Gray computed, the others copied from the generated tables.
#include "display/colour_maps.h"

#include "resources/colormaps/colormap_tables.h"

#include <cstring>

// The constructor fills the object's own tables, and get_colormap then just selects one and
// returns a pointer into it; this check holds the viridis source to the fixed byte count its
// memcpy reads.
static_assert(sizeof(colormap_tables::viridis) == colormap_table_bytes);

colormap_data::colormap_data() {
    for (size_t i = 0; i < colormap_entries; ++i) {
        // Dividing by 255, not 256, makes the last entry exactly 1.0; entry 51 gives 0.2.
        const double level = double(i) / 255.0;
        m_tables[gray][i][0] = m_tables[gray][i][1] = m_tables[gray][i][2] = level;
    }
    std::memcpy(m_tables[magma], colormap_tables::magma, colormap_table_bytes);
    std::memcpy(m_tables[inferno], colormap_tables::inferno, colormap_table_bytes);
    std::memcpy(m_tables[plasma], colormap_tables::plasma, colormap_table_bytes);
    std::memcpy(m_tables[viridis], colormap_tables::viridis, colormap_table_bytes);
    std::memcpy(m_tables[hsv], colormap_tables::hsv, colormap_table_bytes);
}

const double* colormap_data::get_colormap(colormapId id) const {
    switch (id) {
    case colormapId::GRAY: return &m_tables[gray][0][0];
    case colormapId::VIRIDIS: return &m_tables[viridis][0][0];
    case colormapId::MAGMA: return &m_tables[magma][0][0];
    case colormapId::PLASMA: return &m_tables[plasma][0][0];
    case colormapId::HSV: return &m_tables[hsv][0][0];
    // Leaves the switch to share the final return with ids that match no case, so every id yields
    // a valid table.
    case colormapId::INFERNO: break;
    }
    return &m_tables[inferno][0][0];
}
