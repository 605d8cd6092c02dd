// Buffers: host pages, GPU buffers through the stand-in GPU libraries (and their echo builds,
// which answer every call with a failure and record it), copies of bytes, mapped record files,
// the configuration queries, and the host copies driven by the acquisition and the display.
#include "board/gpu_bindings.h"
#include "board/qvx_error.h"
#include "model/buffer.h"
#include "model/host_copy.h"
#include "platform/os/dma_memory.h"
#include "platform/os/library_loader.h"
#include "platform/qvxgpu/gpu_echo.h"
#include "tests/board/gpu_sync_test_support.h"
#include "tests/model/datapath_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using datapath_test::error_of;

// The first size that no longer fits in 32 bits.
constexpr uint64_t gib4 = uint64_t{1} << 32;

Channel_configuration channel(bool enable, uint32_t range) {
    Channel_configuration c;
    c.enable = enable;
    c.range = qvx::input_range_t(range);
    return c;
}

// One selected system 1 with boards 1 and 2 in the given acquisition mode.
HostNode<Config_types> tree(Acquisition_mode mode) {
    HostNode<Config_types> t;
    t.system_config.system_id = 1;
    SystemNode system;
    system.acquire.mode = mode;
    // The ranges tell the boards apart: 10 to 12 belong to board 1, 20 and 21 to board 2. Channel
    // 1 is enabled on both boards, 2 only on board 1, while 4 and 8 exist but are disabled.
    // Merging the enabled ones therefore gives channel 1 with range 20 and channel 2 with range
    // 11.
    system.boards[1].channels = {{1, channel(true, 10)}, {2, channel(true, 11)}, {4, channel(false, 12)}};
    system.boards[2].channels = {{1, channel(true, 20)}, {8, channel(false, 21)}};
    t.systems[1] = system;
    return t;
}

// The ids are overwritten after the simulated Board is made, so a Board can also claim a system
// that the configuration tree does not contain.
Board board_of(uint32_t system_id, uint32_t board_id) {
    Board b = Board::simulated(qvx::board_type_t(56), std::nullopt);
    b.system_id = system_id;
    b.board_id = board_id;
    return b;
}

// Every such Buffer belongs to board 1 of system 1, which the tree holds, so the mode alone
// decides which kind of memory it gets.
std::shared_ptr<Buffer> make_buffer(uint64_t size, Acquisition_mode mode) {
    return std::make_shared<Buffer>(size, tree(mode), board_of(1, 1), data_layout_t{});
}

// Makes the loader take each GPU library from a folder of bin/ ("" for bin/ itself), through a
// fresh folder of links.
void mix_gpu_libraries(const fs::path& temp, const std::vector<std::pair<const char*, const char*>>& choice) {
    const fs::path folder = temp / "gpu-libraries";
    fs::create_directories(folder);
    for (const auto& [library, from] : choice) {
        const std::string file = os::linux_library_name(library);
        // Creating a link that already exists throws, so the temporary folder must not have served
        // an earlier mix.
        fs::create_symlink(fs::path(os::executable_folder()) / from / file, folder / file);
    }
    // The folder holds nothing but the links made above, so each library can come from a different
    // build although the loader is pointed at a single place. The variable stays set after the
    // function returns, and has to be in place before the first GPU buffer is made.
    setenv("PELORIN_LIBRARY_DIR", folder.c_str(), 1);
}

// The last call an echo build of the library recorded; an empty entry when it has none or is not
// loaded.
qvx_gpu_echo_call last_echo_call(const char* library) {
    // Zeroed so that the entry name reads as "" when nothing was recorded, which the tests compare
    // against to show that no call was made.
    qvx_gpu_echo_call call{};
    // Looks only among the libraries already loaded, so asking for the last call does not itself
    // load one.
    if (auto module = os::loaded_module(library))
        if (auto last = reinterpret_cast<qvx_gpu_echo_last_call_t>(os::find_entry(module, qvx_gpu_echo_last_call_name)))
            last(&call);
    return call;
}

TEST(BufferHost, PagesAreAlignedWritableAndSizedForTheBuffer) {
    // Both modes must end in plain host memory: only the GPU mode brings a stream and a second
    // copy in host memory.
    for (const auto mode : {Acquisition_mode::time_domain, Acquisition_mode::fpga_fft}) {
        const auto buffer = make_buffer(10000, mode);
        EXPECT_EQ(buffer->dma.type, buffer_type_t::host);
        // 10000 is no multiple of a page, so this also shows that the size stays what was asked
        // for and is not rounded up to whole pages.
        EXPECT_EQ(buffer->dma.memory.size, 10000u);
        ASSERT_NE(buffer->dma.memory.pointer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->dma.memory.pointer) % os::page_size(), 0u);
        EXPECT_EQ(buffer->dma.host_copy.pointer, nullptr);
        EXPECT_EQ(buffer->dma.stream, nullptr);
        EXPECT_EQ(buffer->data(), buffer->dma.memory.pointer);
        // Writes to the very last byte requested, so pages too few or not writable would show at
        // once.
        std::memset(buffer->data(), 0x3C, 10000);
        EXPECT_EQ(buffer->data()[9999], 0x3C);
        EXPECT_FALSE(buffer->host_copy_current);
        EXPECT_FALSE(buffer->mapped_file);
        EXPECT_FALSE(buffer->file_offset);
        EXPECT_EQ(buffer->boards_in_system, 2);
    }
}

TEST(BufferHost, ZeroBytesOrATreeWithoutTheSystemAreRefused) {
    try {
        make_buffer(0, Acquisition_mode::time_domain);
        FAIL() << "no error";
    } catch (const AllocationError& e) {
        EXPECT_STREQ(e.what(), "");
    }
    // The constructor looks up the Board's own system in the tree. The Board claims system 2 and
    // the tree holds only system 1, so the lookup throws. The next line repeats the call to check
    // the exception type as well as its text.
    EXPECT_EQ(error_of([] { Buffer(4096, tree(Acquisition_mode::time_domain), board_of(2, 1), {}); }),
              "invalid map<K, T> key");
    EXPECT_THROW(Buffer(4096, tree(Acquisition_mode::time_domain), board_of(2, 1), {}), std::out_of_range);
    // Not even GPU memory is asked for: the error comes before the GPU library would be loaded.
    EXPECT_EQ(error_of([] { Buffer(4096, tree(Acquisition_mode::gpu), board_of(3, 1), {}); }), "invalid map<K, T> key");
    EXPECT_EQ(os::loaded_module("QVX_GPU.dll"), nullptr);
}

TEST(BufferHost, BoardsInSystemCountsTheSelectedSystem) {
    auto t = tree(Acquisition_mode::time_domain);
    // System 2 becomes a copy of system 1 without board 2, so the two systems give different
    // counts. The Board still belongs to system 1, and the answer 1 can only come from the
    // selected system 2.
    t.systems[2] = t.systems[1];
    t.systems[2].boards.erase(2);
    t.system_config.system_id = 2;
    EXPECT_EQ(Buffer(4096, t, board_of(1, 1), {}).boards_in_system, 1) << "the selected system, not the board's";
    t.system_config.system_id = 7;
    EXPECT_EQ(Buffer(4096, t, board_of(1, 1), {}).boards_in_system, 0);
    // Selecting the unknown system 7 has to count as 0 boards without leaving a new empty entry
    // behind, as the [] operator of a map would.
    EXPECT_EQ(t.systems.size(), 2u);
}

TEST(BufferConfiguration, EnabledChannelsMergeTheBoardsAndTheHighestBoardWins) {
    const auto buffer = make_buffer(4096, Acquisition_mode::time_domain);
    const auto channels = buffer->enabled_channels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels.at(1).range, qvx::input_range_t(20)) << "board 2's channel 1";
    EXPECT_EQ(channels.at(2).range, qvx::input_range_t(11));
    EXPECT_EQ(buffer->enabled_channel_count(), 2u);
    EXPECT_EQ(buffer->enabled_channel(2).range, qvx::input_range_t(11));
    // Channel 4 is configured on board 1 and channel 8 on board 2, but both are disabled. A
    // disabled channel counts as absent and throws, instead of handing out its configuration.
    EXPECT_EQ(error_of([&] { buffer->enabled_channel(4); }), "invalid map<K, T> key");
    EXPECT_THROW(buffer->enabled_channel(8), std::out_of_range);

    // The result is a pointer because there may be no FFT configuration to return; callers have to
    // test it for null.
    EXPECT_EQ(buffer->fft_configuration(), nullptr);
    auto t = tree(Acquisition_mode::fpga_fft);
    // Board 2 is entered before board 1, so the answer 1024 shows that the lowest id decides and
    // not the order of insertion.
    t.systems[1].ffts[2].length_samples = 2048;
    t.systems[1].ffts[1].length_samples = 1024;
    const Buffer fft(4096, t, board_of(1, 1), {});
    ASSERT_NE(fft.fft_configuration(), nullptr);
    EXPECT_EQ(fft.fft_configuration()->length_samples, 1024u) << "the lowest board id";
    // Comparing addresses proves that the two queries return references into the Buffer's own
    // configuration and not copies, so they are valid only as long as the Buffer.
    EXPECT_EQ(&fft.acquisition_configuration(), &fft.config.acquire);
    EXPECT_EQ(&fft.gpu_configuration(), &fft.config.gpu);

    Cpu_fft_configuration cpu;
    cpu.length_samples = 512;
    cpu.oct_outputs = {1, 2};
    buffer->set_cpu_fft_configuration(cpu);
    EXPECT_EQ(buffer->cpu_fft_configuration(), cpu);
}

TEST(BufferBytes, ACopyOfTheBytesInPagesOfItsOwn) {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    const auto buffer =
        Buffer::from_bytes(bytes.data(), bytes.size(), tree(Acquisition_mode::gpu).systems[1], {}, board_of(1, 1), 3);
    EXPECT_EQ(buffer->dma.type, buffer_type_t::host) << "owned bytes are host memory whatever the mode";
    EXPECT_EQ(buffer->dma.board_handle, nullptr);
    EXPECT_EQ(buffer->boards_in_system, 3);
    // The Buffer must not point at the caller's bytes: it has copied them, so the caller's vector
    // may change or go without affecting it.
    ASSERT_NE(buffer->data(), bytes.data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % os::page_size(), 0u);
    EXPECT_EQ(std::memcmp(buffer->data(), bytes.data(), bytes.size()), 0);
    EXPECT_THROW(Buffer::from_bytes(bytes.data(), 0, {}, {}, {}, 1), AllocationError);
}

// A layout of one U8 output whose buffer is `bytes` long.
data_layout_t bytes_layout(int32_t bytes) {
    layout_output_t o;
    // One record of one-byte samples makes the layout exactly as long as the argument. This
    // matters because from_file and from_mapped_file take no size and measure the buffer by its
    // layout.
    o.samples_per_record = bytes;
    o.records = 1;
    o.data_type = layout_data_type_t::u8;
    o.selector = raw_output_t{1};
    return data_layout_t({o}, layout_interleave_t::none, {});
}

fs::path write_file(const fs::path& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    // 251 is a prime just below 256, so the pattern does not line up with blocks of a power of
    // two: byte 0 holds 0 while byte 8192 holds 160. A Buffer mapped at the wrong offset is
    // noticed that way. The stream closes as the function returns, so the file is complete before
    // anyone maps it.
    for (size_t i = 0; i < size; ++i)
        out.put(char(i % 251));
    return path;
}

// The flag asks for a mapping that can be written, which the test below needs for its change to
// reach the file.
boost::iostreams::mapped_file_params read_write(const fs::path& path) {
    boost::iostreams::mapped_file_params params(path.string());
    params.flags = boost::iostreams::mapped_file::readwrite;
    return params;
}

TEST(BufferMappedFile, TwoBuffersShareOneMappingUntilTheLastGoes) {
    const fs::path file = write_file(binding_test::use_fresh_temp_folder() / "records.bin", 2 * 8192);
    auto first = Buffer::from_file(read_write(file), 0, {}, bytes_layout(8192), board_of(1, 1), 1);
    auto second = Buffer::from_mapped_file(first->mapped_file, 8192, {}, bytes_layout(8192), board_of(1, 1), 1);
    EXPECT_EQ(first->mapped_file, second->mapped_file);
    EXPECT_EQ(second->data() - first->data(), 8192);
    EXPECT_EQ(first->file_offset, 0u);
    EXPECT_EQ(second->file_offset, 8192u);
    EXPECT_EQ(second->data()[0], uint8_t(8192 % 251));
    EXPECT_EQ(second->dma.memory.pointer, nullptr) << "a mapped Buffer owns no memory";
    EXPECT_EQ(second->dma.type, buffer_type_t::host);
    second->data()[1] = 0xAB;

    // A weak pointer watches the mapping without keeping it alive. It has to be taken before the
    // first Buffer goes, since that Buffer is where it is read from.
    std::weak_ptr<boost::iostreams::mapped_file> mapping = first->mapped_file;
    first.reset();
    ASSERT_FALSE(mapping.expired()) << "the second Buffer still reads the file";
    EXPECT_EQ(second->data()[0], uint8_t(8192 % 251));
    second.reset();
    EXPECT_TRUE(mapping.expired());
    std::ifstream in(file, std::ios::binary);
    // Byte 8193 of the file is byte 1 of the second Buffer, which starts at 8192. It is read back
    // only after both Buffers and their mapping are gone.
    in.seekg(8193);
    EXPECT_EQ(uint8_t(in.get()), 0xAB) << "the mapping is read-write";
    EXPECT_EQ(os::loaded_module("QVX_GPU.dll"), nullptr) << "no GPU library is involved";
}

TEST(BufferMappedFile, AFileTooShortForItsBufferIsRefusedBeforeAnythingIsRead) {
    const fs::path file = write_file(binding_test::use_fresh_temp_folder() / "short.bin", 10000);
    // 2000 + 8000 ends exactly at byte 10000. One byte further, at 2001, the buffer would end at
    // 10001 and has to be refused.
    EXPECT_NO_THROW(Buffer::from_file(read_write(file), 2000, {}, bytes_layout(8000), {}, 1)) << "an exact fit";
    EXPECT_EQ(error_of([&] { Buffer::from_file(read_write(file), 2001, {}, bytes_layout(8000), {}, 1); }),
              "The record file holds 10000 bytes, too few for a buffer of 8000 bytes at byte 2001");
    auto one = Buffer::from_file(read_write(file), 0, {}, bytes_layout(5000), {}, 1);
    EXPECT_EQ(error_of([&] { Buffer::from_mapped_file(one->mapped_file, 20000, {}, bytes_layout(1), {}, 1); }),
              "The record file holds 10000 bytes, too few for a buffer of 1 bytes at byte 20000");
    // The largest offset plus 2 bytes wraps around to 1 in 64 bits, so a check that simply added
    // the two would find room in the file. The request must be refused all the same.
    EXPECT_EQ(error_of([&] {
                  Buffer::from_mapped_file(one->mapped_file, std::numeric_limits<uint64_t>::max(), {}, bytes_layout(2),
                                           {}, 1);
              }),
              "The record file holds 10000 bytes, too few for a buffer of 2 bytes at byte 18446744073709551615");
    EXPECT_ANY_THROW(Buffer::from_file(read_write(file.parent_path() / "missing.bin"), 0, {}, bytes_layout(1), {}, 1));
}

TEST(BufferGpu, StandInBuffersCarryAStreamAndAHostCopyThatIsReadOnlyWhileCurrent) {
    binding_test::use_fresh_temp_folder();
    const auto buffer = make_buffer(6000, Acquisition_mode::gpu);
    const auto& dma = buffer->dma;
    EXPECT_EQ(dma.type, buffer_type_t::gpu);
    ASSERT_NE(dma.memory.pointer, nullptr);
    ASSERT_NE(dma.stream, nullptr);
    ASSERT_NE(dma.host_copy.pointer, nullptr);
    EXPECT_EQ(dma.memory.size, 6000u);
    EXPECT_EQ(dma.host_copy.size, 6000u);
    EXPECT_EQ(buffer->data(), dma.memory.pointer) << "the GPU buffer while no host copy is current";

    for (size_t i = 0; i < 6000; ++i)
        dma.memory.pointer[i] = uint8_t(i ^ 0x5A); // the stand-in's device memory is host memory
    const std::vector<std::shared_ptr<Buffer>> frame{buffer};
    // Marks the host copy as current, and from then on data() answers with it instead of the GPU
    // memory. release_host_copies below takes the mark away, and data() goes back to the GPU
    // memory.
    queue_host_copies(frame);
    EXPECT_TRUE(buffer->host_copy_current);
    ASSERT_EQ(buffer->data(), dma.host_copy.pointer);
    // The const overload of data() has to make the same choice as the other one, so it is called
    // through a const reference.
    const Buffer& reader = *buffer;
    EXPECT_EQ(reader.data(), dma.host_copy.pointer);
    EXPECT_EQ(std::memcmp(buffer->data(), dma.memory.pointer, 6000), 0);
    release_host_copies(frame);
    EXPECT_FALSE(buffer->host_copy_current);
    EXPECT_EQ(buffer->data(), dma.memory.pointer);
}

TEST(BufferGpu, AMissingBaseLibraryIsReportedBeforeAnyGpuCall) {
    binding_test::use_fresh_temp_folder();
    binding_test::use_library_folder("gpu-variants/no-post-buffer");
    EXPECT_EQ(error_of([] { make_buffer(4096, Acquisition_mode::gpu); }), "unable to load qvx-gpu-base");
}

TEST(BufferGpu, BuffersBeyondFourGibibytesAreRefusedNotCutShort) {
    binding_test::use_fresh_temp_folder();
    // Cut to 32 bits, this size would be 16, and the library would quietly allocate 16 bytes for a
    // buffer believed to be over 4 GiB. The size must therefore be refused before it is narrowed.
    EXPECT_EQ(error_of([] { make_buffer(gib4 + 16, Acquisition_mode::gpu); }),
              "A GPU buffer of 4294967312 bytes is larger than the GPU library can allocate");
    EXPECT_EQ(os::loaded_module("QVX_GPU.dll"), nullptr) << "nothing was allocated";
    // The same setup does produce a buffer of 1 MiB, so the refusal above was due to the size and
    // not to the library.
    EXPECT_NO_THROW(make_buffer(1 << 20, Acquisition_mode::gpu));
}

TEST(BufferGpu, WithoutAStreamNoHostCopyIsMadeAndReadsNeverWait) {
    const auto temp = binding_test::use_fresh_temp_folder();
    mix_gpu_libraries(temp, {{"QVX_GPU.dll", "gpu-variants/echo"}, {"QVX_CUDA.dll", "gpu-variants/echo"}});
    auto buffer = make_buffer(4096, Acquisition_mode::gpu);
    EXPECT_EQ(buffer->dma.stream, nullptr) << "the echo build returns no stream";
    EXPECT_EQ(buffer->dma.host_copy.pointer, nullptr);
    EXPECT_STREQ(last_echo_call("QVX_GPU.dll").entry, "QVX_GPU_AllocBuffer");
    EXPECT_EQ(last_echo_call("QVX_GPU.dll").values[1], 4096u);
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "") << "no pinned copy was asked for";
    // The mark is set by hand although there is no copy. data() must not follow it to a null
    // pointer, nor wait for a stream that does not exist.
    buffer->host_copy_current = true;
    EXPECT_EQ(buffer->data(), buffer->dma.memory.pointer);
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "") << "nothing to wait for";

    // The echo build answers the release with a failure: it is logged, the program goes on.
    buffer.reset();
    // The release happens while the Buffer is being destroyed, where a thrown error would end the
    // program, so its failure can only show in the log file read below.
    EXPECT_STREQ(last_echo_call("QVX_GPU.dll").entry, "QVX_GPU_FreeBuffer");
    const std::string log = binding_test::read_file(temp / "QVX-GPU.log");
    EXPECT_NE(log.find("QVX_GPU_FreeBuffer failed with error 32343"), std::string::npos) << log;
}

TEST(BufferGpu, WhileTheHostCopyIsCurrentEveryReadWaitsForTheStream) {
    const auto temp = binding_test::use_fresh_temp_folder();
    // Real GPU buffers with streams; a CUDA library whose every answer is a failure.
    mix_gpu_libraries(temp, {{"QVX_GPU.dll", ""}, {"QVX_CUDA.dll", "gpu-variants/echo"}});
    auto buffer = make_buffer(4096, Acquisition_mode::gpu);
    ASSERT_NE(buffer->dma.stream, nullptr);
    ASSERT_NE(buffer->dma.host_copy.pointer, nullptr);
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "QVX_CUDA_AllocCPUBuffer");

    EXPECT_EQ(buffer->data(), buffer->dma.memory.pointer);
    // The last recorded call is still the allocation, which shows that data() made no call to this
    // library at all.
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "QVX_CUDA_AllocCPUBuffer") << "no wait without the flag";

    buffer->host_copy_current = true;
    // Read twice to show that every read waits anew and that the first wait, failed or not, is not
    // remembered.
    for (int read = 0; read < 2; ++read) {
        uint32_t count = 0;
        // Replaces the last recorded entry with another one, so finding the stream wait there
        // afterwards proves that this very read made the call. The same trick below shows that a
        // read without the mark makes none.
        QVX_CUDA_QueryDeviceCount(&count); // some other call in between
        try {
            buffer->data();
            FAIL() << "the failing wait was not reported";
        } catch (const qvx::qvx_error& e) {
            EXPECT_EQ(uint32_t(e.code), qvx_gpu_echo_return_code);
            EXPECT_STREQ(e.what(), "QVX_CUDA_StreamSynchronize failed with error 32343");
        }
        const auto call = last_echo_call("QVX_CUDA.dll");
        EXPECT_STREQ(call.entry, "QVX_CUDA_StreamSynchronize") << "read " << read;
        EXPECT_EQ(call.values[0], reinterpret_cast<uintptr_t>(buffer->dma.stream));
        EXPECT_TRUE(buffer->host_copy_current) << "a failed wait changes nothing";
    }
    // The const overload has to wait and report the failure too.
    const Buffer& reader = *buffer;
    EXPECT_THROW(reader.data(), qvx::qvx_error);

    buffer->host_copy_current = false;
    uint32_t count = 0;
    QVX_CUDA_QueryDeviceCount(&count);
    EXPECT_EQ(buffer->data(), buffer->dma.memory.pointer);
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "QVX_CUDA_QueryDeviceCount");

    buffer.reset(); // the pinned copy's release fails: logged, not thrown
    EXPECT_STREQ(last_echo_call("QVX_CUDA.dll").entry, "QVX_CUDA_FreeCPUBuffer");
    const std::string log = binding_test::read_file(temp / "QVX-GPU.log");
    EXPECT_NE(log.find("QVX_CUDA_FreeCPUBuffer failed with error 32343"), std::string::npos) << log;
}

// A device-to-host copy that fails on its second call.
int copies = 0;
// Counts before it compares, so the first call copies and returns 512, the success code, and the
// second returns 513 and leaves the host memory untouched. The count lives outside the function
// and has to be set back to 0 before each use.
RETURN_CODE second_copy_fails(const void* device, void* host, uint32_t size, void*) {
    if (++copies == 2)
        return 513;
    std::memcpy(host, device, size);
    return 512;
}

TEST(HostCopies, OnlyBuffersWithAStreamAreMarkedAndAFailedCopyLeavesNoneMarked) {
    binding_test::use_fresh_temp_folder();
    // The host buffer stands between GPU buffers, so the copying has to skip it and go on rather
    // than stop there.
    const std::vector<std::shared_ptr<Buffer>> frame{
        make_buffer(4096, Acquisition_mode::gpu), make_buffer(4096, Acquisition_mode::time_domain),
        make_buffer(4096, Acquisition_mode::gpu), make_buffer(4096, Acquisition_mode::gpu)};
    queue_host_copies(frame);
    EXPECT_TRUE(frame[0]->host_copy_current);
    EXPECT_FALSE(frame[1]->host_copy_current) << "host memory has no copy to make";
    EXPECT_TRUE(frame[2]->host_copy_current);
    EXPECT_TRUE(frame[3]->host_copy_current);
    release_host_copies(frame);
    for (const auto& buffer : frame)
        EXPECT_FALSE(buffer->host_copy_current);

    copies = 0;
    try {
        queue_host_copies(frame, &second_copy_fails);
        FAIL() << "the failed copy was not reported";
    } catch (const qvx::qvx_error& e) {
        EXPECT_STREQ(e.what(), "QVX_CUDA_CopyDeviceToHost failed with error Failed");
    }
    // The first copy served frame[0], the second, after skipping the host buffer, frame[2], where
    // it failed. frame[3] was never tried, or the count would be 3.
    EXPECT_EQ(copies, 2) << "the copies stop at the failure";
    // This includes frame[0], whose own copy succeeded: the frame is marked as a whole or not at
    // all, so a reader never gets some buffers from host copies and others from the GPU.
    for (const auto& buffer : frame)
        EXPECT_FALSE(buffer->host_copy_current) << "no Buffer keeps a copy that was never completed";
    EXPECT_EQ(frame[0]->data(), frame[0]->dma.memory.pointer);
}

TEST(BufferMetatypes, BuffersAndFramesCrossThreadsByName) {
    // Registration comes first, since the names below can be resolved only once the types are
    // known to Qt.
    register_buffer_metatypes();
    EXPECT_TRUE(QMetaType::fromName("std::shared_ptr<Buffer>").isValid());
    EXPECT_TRUE(QMetaType::fromName("std::vector<std::shared_ptr<Buffer>>").isValid());
}

} // namespace
