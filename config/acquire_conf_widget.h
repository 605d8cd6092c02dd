#pragma once
// The acquire page: the acquisition mode, the record geometry, the AutoDMA mode, the buffers per
// acquisition and the transfer options of one board system. It offers only what the board kind
// and the installed GPU libraries allow, keeps the record length and pre-trigger count on the
// kind's alignment and the buffer count on a multiple of what one displayed frame needs.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

// The input of the acquire page (and of the AUX I/O, CPU FFT, GPU and board information pages):
// the system's first board, copied.
struct AcquireDomain {
    explicit AcquireDomain(Board board) : board(std::move(board)) {}
    ~AcquireDomain() = default;

    Board board;
};

// Which GPU processing libraries are bound; "base" needs both the GPU and the CUDA library.
struct gpu_libraries_t {
    bool base = false;
    bool oct = false;
    bool nufft = false;

    // Asks the run-time loaders (each answers 0 when its library and every entry are bound).
    static gpu_libraries_t installed();
};

class AcquireConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    // The GPU libraries are asked through their loaders unless `gpu` says what is installed.
    AcquireConfWidget(AcquireDomain domain, QWidget* parent = nullptr, std::optional<gpu_libraries_t> gpu = {});
    ~AcquireConfWidget() override;

    void set_config(const Acquisition_configuration& config);
    Acquisition_configuration get_config();

    void focus_record_length();
    // Tells the CPU FFT, on-board FFT and GPU pages of the system the record length shown
    // (event 0). Showing a record publishes nothing; the page tree calls this after showing one,
    // so that those pages' lengths follow the record length shown, not an earlier one.
    void publish_record_length();
    // A record length typed but not yet finished (the focus still in the field while another
    // page's Apply collects the tree) is finished as leaving the field finishes it: aligned and
    // published, so that the FFT pages collected with it follow it. Nothing when the value shown
    // is the one last published.
    void finish_record_length_edit();

  private slots:
    void on_recordLengthSpinBox_editingFinished();
    void on_preTriggerSamplesSpinBox_editingFinished();
    void on_fpgaRadioButton_toggled(bool checked);
    void on_timeDomainRadioButton_toggled(bool checked);
    void on_advancedOptionsGroupBox_clicked();
    void on_numBuffsSpinBox_changed();
    void on_pack8BitsCheckBox_toggled(bool checked);
    void on_pack12BitsCheckBox_toggled(bool checked);

  private:
    void build_form();
    void setup_capabilities();
    void apply_buffer_step();
    void snap_buffer_count(int step);
    void report(const QString& text);

    void on_buffers_per_frame_changed(uint32_t value);
    void on_channel_enabled(uint32_t channel_number);
    void on_channel_disabled(uint32_t channel_number);
    void on_finite_acquisition_requested(bool finite);

    Board board;
    gpu_libraries_t m_gpu;
    std::set<uint32_t> enabled_channels;
    int buffers_per_frame = 1;
    bool m_requires_parallel_dma = false;
    std::optional<uint32_t> m_published_record_length;

    QRadioButton* timeDomainRadioButton = nullptr;
    QRadioButton* fpgaFftRadioButton = nullptr;
    QRadioButton* gpuRadioButton = nullptr;
    QSpinBox* recordLengthSpinBox = nullptr;
    QSpinBox* preTriggerSamplesSpinBox = nullptr;
    QSpinBox* recordPerBufferSpinBox = nullptr;
    QComboBox* autodmaModeComboBox = nullptr;
    QRadioButton* infiniteNumBufsRadioButton = nullptr;
    QRadioButton* numBufsRadioButton = nullptr;
    QSpinBox* numBuffsSpinBox = nullptr;
    QCheckBox* nptFootersCheckBox = nullptr;
    QCheckBox* pack12BitsCheckBox = nullptr;
    QCheckBox* pack8BitsCheckBox = nullptr;
    QGroupBox* advancedOptionsGroupBox = nullptr;
    QWidget* advancedOptionsWidget = nullptr;
    QCheckBox* sampleInterleaveCheckBox = nullptr;
    QCheckBox* parallelDMACheckBox = nullptr;
    QCheckBox* fifoOnlyStreamingCheckBox = nullptr;
    // Never shown, owned by the page: it still carries alloc_buffers from set_config to get_config.
    std::unique_ptr<QCheckBox> allocBuffersCheckBox;
    QLabel* problemLabel = nullptr;
};
