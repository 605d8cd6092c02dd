// The three kernels that write 2-D images (the shared-texture forms), run on plain RGBA 8-bit
// images of the device: the image format does the conversion to 8 bits.
#include "tests/display_opencl/opencl_test_support.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

using namespace opencl_test;

namespace {

constexpr ocl::uint_t channel_order_rgba = 0x10B5;
constexpr ocl::uint_t channel_type_unorm_int8 = 0x10D2;

// An RGBA UNORM_INT8 image of the engine's context, read and written through mappings.
class rgba_image {
  public:
    // The image belongs to this object, which releases it in its destructor. The config is held by
    // reference and must outlive the object, since each transfer fetches the queue from it.
    rgba_image(opencl_config& config, size_t width, size_t height)
        : m_config(config), m_width(width), m_height(height) {
        // The two words stand in for OpenCL's image format structure, channel order first and data
        // type second.
        const ocl::uint_t format[2] = {channel_order_rgba, channel_type_unorm_int8};
        ocl::int_t status = 0;
        m_image = ocl::api().clCreateImage2D(config.context.get(), ocl::mem_read_write, format, width, height, 0,
                                             nullptr, &status);
        // An EXPECT, because gtest's ASSERT macros return from the function and so cannot be used
        // in a constructor.
        EXPECT_EQ(status, ocl::success);
    }
    ~rgba_image() { ocl::api().clReleaseMemObject(m_image); }
    ocl::mem_handle& handle() { return m_image; }

    // The cast is sound because transfer() only reads from the data when it copies into the image.
    // The vector must hold 4 × width × height bytes.
    void fill(const std::vector<uint8_t>& bytes) { transfer(ocl::map_write, const_cast<uint8_t*>(bytes.data()), true); }
    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out(4 * m_width * m_height);
        transfer(ocl::map_read, out.data(), false);
        return out;
    }

  private:
    // Copies between a tightly packed array and the mapped image. It returns void so that
    // ASSERT_EQ can leave it when the mapping fails, before the pointer is used.
    void transfer(ocl::bitfield flags, uint8_t* data, bool into_image) {
        const size_t origin[3] = {0, 0, 0}, region[3] = {m_width, m_height, 1};
        size_t row_pitch = 0, slice_pitch = 0;
        ocl::int_t status = 0;
        const auto queue = m_config.clQueue_processing.get_cl_command_queue();
        // The map call is blocking, so the pointer can be used as soon as it returns. The row
        // pitch is known only from this call.
        auto* mapped = static_cast<uint8_t*>(ocl::api().clEnqueueMapImage(
            queue, m_image, ocl::cl_true, flags, origin, region, &row_pitch, &slice_pitch, 0, nullptr, nullptr, &status));
        ASSERT_EQ(status, ocl::success);
        // Row by row, because the device may pad its rows: a 3-pixel row is 12 bytes in the array,
        // while the next mapped row starts row_pitch bytes further on.
        for (size_t y = 0; y < m_height; ++y) {
            uint8_t* row = mapped + y * row_pitch;
            if (into_image)
                std::memcpy(row, data + 4 * m_width * y, 4 * m_width);
            else
                std::memcpy(data + 4 * m_width * y, row, 4 * m_width);
        }
        ocl::api().clEnqueueUnmapMemObject(queue, m_image, mapped, 0, nullptr, nullptr);
        // The unmap is only queued. Finishing the queue makes sure that written bytes have reached
        // the image and that the mapping has ended before the caller goes on.
        ocl::api().clFinish(queue);
    }

    opencl_config& m_config;
    size_t m_width, m_height;
    ocl::mem_handle m_image = nullptr;
};

// The image format's conversion: nearest, saturated.
uint8_t unorm8_of(float v) {
    // Clamping comes before the scaling, so -0.5 gives 0 and 1.5 gives 255 instead of a value
    // outside the byte. In between, 0.25 gives 63.75 and so 64.
    return uint8_t(std::nearbyint(std::min(1.0f, std::max(0.0f, v)) * 255.0f));
}

TEST(OpenclImageKernels, ConvertToU8SharingWritesEachPixelsFourFloatsThroughTheImageFormat) {
    opencl_config& cl = shared_engine().config();
    const int32_t width = 3, height = 2;
    std::vector<float> frame(4 * 6);
    // Two of the eight levels lie outside 0 to 1, so the run also covers saturation at both ends.
    // The 24 floats go through the list three times.
    const float levels[] = {0.0f, 1.0f, 0.2f, 0.25f, 0.75f, 0.9f, 1.5f, -0.5f};
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = levels[i % 8];
    ocl::opencl_buffer source;
    upload(cl, source, frame);
    rgba_image image(cl, width, height);
    // The size argument counts floats, 4 × 3 × 2 = 24, while the range has one work item for each
    // of the 3 × 2 pixels.
    launch(cl, cl_kernel::convertToU8_d3d11_sharing)
        .arg(source)
        .arg(image.handle())
        .arg(int32_t(4 * width * height))
        .arg(width)
        .run(size_t(width), size_t(height));
    std::vector<uint8_t> expected;
    for (const float v : frame)
        expected.push_back(unorm8_of(v));
    EXPECT_EQ(image.bytes(), expected);
}

TEST(OpenclImageKernels, ScalarMultiplyOfTheImageClearsItWithZeroAndKeepsItWith255) {
    opencl_config& cl = shared_engine().config();
    std::vector<uint8_t> start(4 * 4 * 2);
    // The bytes run from 3 to 220 without repeating or reaching 0, so a swapped channel or texel
    // shows in the copy, and a byte the clearing misses cannot pass for a cleared one.
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = uint8_t(i * 7 + 3);
    rgba_image image(cl, 4, 2), copy(cl, 4, 2);
    image.fill(start);
    launch(cl, cl_kernel::scalarMultiply_uint8_d3d11_image).arg(image.handle()).arg(copy.handle()).arg(uint8_t(255)).run(4, 2);
    EXPECT_EQ(copy.bytes(), start);
    // As the paint path clears the shared texture: the same image in and out, value 0.
    launch(cl, cl_kernel::scalarMultiply_uint8_d3d11_image).arg(image.handle()).arg(image.handle()).arg(uint8_t(0)).run(4, 2);
    EXPECT_THAT(image.bytes(), ::testing::Each(0));
}

TEST(OpenclImageKernels, TwoDImageSharingMapsTheTwoByThreeExampleWithAlphaOne) {
    opencl_config& cl = shared_engine().config();
    std::vector<double> cmap(768);
    for (int k = 0; k < 256; ++k) {
        // Red rises and green falls with k, so the two bytes of a texel both tell which entry was
        // taken. As k / 255 is what the image format stores as byte k, no half step is needed
        // here.
        cmap[size_t(3 * k)] = k / 255.0;
        cmap[size_t(3 * k + 1)] = (255 - k) / 255.0;
        cmap[size_t(3 * k + 2)] = 1.0;
    }
    ocl::opencl_buffer samples, table;
    upload(cl, samples, std::vector<float>{0, 1, 2, 3, 4, 5});
    upload(cl, table, cmap);
    struct rotation_case {
        int32_t rot, width, height;
        std::vector<int> entries;
    };
    // With limits 0 and 5, sample s takes entry s / 5 × 255 = 51 × s. Rotation 1 turns the rows 0
    // 1 2 and 3 4 5 clockwise into 3 0, 4 1 and 5 2, hence 153, 0, 204, 51, 255, 102 and the
    // swapped width and height.
    const rotation_case cases[] = {{0, 3, 2, {0, 51, 102, 153, 204, 255}}, {1, 2, 3, {153, 0, 204, 51, 255, 102}}};
    for (const auto& c : cases) {
        rgba_image image(cl, size_t(c.width), size_t(c.height));
        launch_2d_image(cl, cl_kernel::dataTo2DImage_d3d11_sharing, samples, image.handle(), 2, 3, 0.0, 5.0, c.rot,
                        table, c.width, c.height, size_t(c.width), size_t(c.height));
        const auto bytes = image.bytes();
        for (size_t texel = 0; texel < 6; ++texel) {
            const int k = c.entries[texel];
            EXPECT_EQ(bytes[4 * texel], k) << "rot " << c.rot << " texel " << texel;
            EXPECT_EQ(bytes[4 * texel + 1], 255 - k) << "rot " << c.rot << " texel " << texel;
            EXPECT_EQ(bytes[4 * texel + 2], 255);
            EXPECT_EQ(bytes[4 * texel + 3], 255);
        }
    }
}

} // namespace
