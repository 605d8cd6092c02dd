// The checks of an acquisition request's record geometry.
#include "model/sqvx_request.h"

#include <stdexcept>

namespace sqvx {

acquisition_parameters_t::acquisition_parameters_t(std::optional<uint32_t> record_length,
                                                   std::optional<uint32_t> records_per_acquisition,
                                                   std::optional<uint32_t> pre_trigger_samples,
                                                   std::optional<std::set<int32_t>> data_options)
    : record_length_(record_length), records_per_acquisition_(records_per_acquisition),
      pre_trigger_samples_(pre_trigger_samples), data_options_(std::move(data_options)) {
    // An open-ended record fills the whole acquisition, so there can be only one.
    if (!record_length_ && records_per_acquisition_ != 1u)
        throw std::runtime_error("Invalid data acquisition parameters: cannot have infinite record length and "
                                 "multiple records per acquistion.");
    if (data_options_ && data_options_->count(data_option_8bit_packing) &&
        data_options_->count(data_option_12bit_packing))
        throw std::runtime_error("Invalid data options: cannot activate both 12-bits and 8-bits data packing.");
}

} // namespace sqvx
