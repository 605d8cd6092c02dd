#pragma once
// Buffer_2d_graph_widget: the display window that shows one channel's records as an image.
//
// One image line per record of the channel in the frame, one column per sample of the record,
// coloured by the display through its colour map. It shows FFT output: each line is one
// spectrum, and the stack of lines shows how the spectrum changes from record to record.
//
// The display manager creates one per channel of a system, applies the channel's 2-D settings
// (pixel size, axis labels from the two titles below, image view, colour map) and on every
// tick of its display timer hands it the frame's buffers. display_buffer copies the channel's
// samples, record after record, into the oldest of four display buffers and hands that to the
// display as a paintBuffer_2d; the colours are computed by the display back end. The display
// manager paints the window afterwards when data_copied() is true.
//
// Everything runs on the GUI thread.

#include "display/qkd_window_dx11.h"
#include "graphs/display_buffer_pool.h"
#include "model/buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace two_d_test {
class recorded_image;
}

class Buffer_2d_graph_widget : public QKDWindow_DX11 {
    Q_OBJECT

  public:
    Buffer_2d_graph_widget(uint64_t window_id, int channel, rendererBackend backend, unsigned device_index,
                           QWidget* parent);
    // Frees the display buffers once no paint reads them, before the base window destroys the
    // display.
    ~Buffer_2d_graph_widget() override;

    // Shows the records of channel `channel_id` (a qvx::channel_t value) of the frame. A layout
    // without an output of the channel clears the window; any other failure propagates, with
    // the state reached kept (a resized pool, a copied buffer).
    // Virtual so that a test can stand in for the graph towards the display manager.
    virtual void display_buffer(std::vector<std::shared_ptr<Buffer>> frame, uint32_t channel_id);

    // The size of one image cell from the channel's 2-D settings; a size that differs from the
    // one in use (a NaN always does) marks the image view for an update.
    void set_pixel_size(double height, double width);
    double pixel_height() const { return m_pixel_height; }
    double pixel_width() const { return m_pixel_width; }
    // The last display_buffer copied and handed over new data (false: the display was still busy).
    bool data_copied() const { return m_data_copied; }
    // The image geometry or the pixel size changed since the image view was last published.
    bool view_update_pending() const { return m_view_update_pending; }
    // The axis texts "Records" and "Samples in record", translated.
    const std::string& records_title() const { return m_records_title; }
    const std::string& samples_title() const { return m_samples_title; }

    // The horizontal and the vertical axis title at an image orientation (0 to 3, quarter
    // turns): records run along the vertical axis at 0 and 2, along the horizontal one at 1
    // and 3.
    std::pair<std::string, std::string> axis_titles(int32_t orientation) const {
        if (orientation % 2)
            return {m_records_title, m_samples_title};
        return {m_samples_title, m_records_title};
    }

    int32_t channel() const { return m_channel; }
    Graph_type graph_type() const { return m_graph_type; }

  signals:
    void take_screenshot_() override;

  protected:
    // The display calls of display_buffer, in one place.
    virtual void hand_over(const paintBuffer_2d& image) { setBuffer(image); }
    virtual bool data_consumed(void* data) { return is_data_consumed(data); }

  private:
    // The image tests' stand-in inspects and prepares this state directly.
    friend class two_d_test::recorded_image;

    // Flushes the display's paints and busy-waits until it no longer paints from `data`.
    void wait_consumed(void* data);

    display_buffer_pool_t m_display_buffers;
    double m_pixel_height = 1; // of one image cell; the display refuses 0
    double m_pixel_width = 1;
    int32_t m_last_line_count = 0;
    int32_t m_last_samples_per_line = 0;
    bool m_data_copied = false;
    bool m_view_update_pending = false;
    std::string m_records_title;
    std::string m_samples_title;
};
