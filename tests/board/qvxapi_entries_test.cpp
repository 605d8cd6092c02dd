// The entry list against the entries the program must bind and export
// (qvxapi_expected_entries.txt): names, order, classes, wrapper names, the wrappers' answers
// for missing entries, and the parameter kinds that reach the library.
#include "board/qvxapi_binding.h"
#include "platform/os/library_loader.h"
#include "tests/board/qvxapi_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <type_traits>

namespace qvxapi_entries_test {

namespace {

using namespace qvxapi_test;

// How a result shows in the expected table: a number, 0 for a null pointer or nothing, a
// quoted text for a text.
template <class R> std::string shown(R result) {
    // This test has to come before the general pointer test, because const char* is a pointer too
    // and would otherwise show as "non-null". A null text gives null without quotes, which differs
    // from the quoted empty text.
    if constexpr (std::is_same_v<R, const char*>)
        return result ? "\"" + std::string(result) + "\"" : "null";
    else if constexpr (std::is_pointer_v<R>)
        return result ? "non-null" : "0";
    else
        return std::to_string(uint64_t(result));
}

// The address arrives without its type, so R and Params must be the entry's exact signature for
// the cast and call to be valid. Params{} gives null for pointers and zero for numbers. A function
// without a result reports "0", as the table does.
template <class R, class... Params> std::string call_with_zeros(void* address) {
    const auto entry = reinterpret_cast<R (*)(Params...)>(address);
    if constexpr (std::is_void_v<R>) {
        entry(Params{}...);
        return "0";
    } else {
        return shown(entry(Params{}...));
    }
}

// A distinct value for argument i of type T.
template <class T> T pattern(size_t i) {
    // Pointers differ by 0x10001 per position: 0x7f0000001000, then 0x7f0000011001. Floating
    // values grow by 1/8, which float holds exactly. Integers change in every byte, so narrow
    // types differ too: as one byte, argument 0 is 0x18 ^ 0x01 = 0x19 and argument 1 is 0x18 ^
    // 0x02 = 0x1A. Swapped neighbours therefore show.
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t(0x00007f0000001000ull + 0x10000ull * i + i));
    else if constexpr (std::is_floating_point_v<T>)
        return T(1.5) + T(i) / T(8);
    else
        return T(0xA1B2C3D4E5F60718ull ^ (0x0101010101010101ull * (i + 1)));
}

// Gives the record the emulator should make of a value. An integer's kind is its width in bits, so
// uint16_t gives 16. Going through the unsigned type avoids sign extension: a 32-bit -7 becomes
// 0xFFFFFFF9, not a number with 64 bits set.
template <class T> qvxemu_arg_t expected_arg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return {qvxemu_int64, 0, uint64_t(reinterpret_cast<uintptr_t>(value))};
    else if constexpr (std::is_same_v<T, float>)
        return {qvxemu_float, 0, std::bit_cast<uint32_t>(value)};
    else if constexpr (std::is_same_v<T, double>)
        return {qvxemu_double, 0, std::bit_cast<uint64_t>(value)};
    else
        return {uint32_t(8 * sizeof(T)), 0, uint64_t(std::make_unsigned_t<T>(value))};
}

struct patterned_call {
    std::string result;
    std::vector<qvxemu_arg_t> args;
};

template <class R, class... Params> patterned_call call_with_patterns(void* address) {
    const auto entry = reinterpret_cast<R (*)(Params...)>(address);
    // The index sequence gives each parameter its position. pattern() depends on type and position
    // alone, so the values passed to the entry are the same ones that went into the expected
    // records.
    return [&]<size_t... I>(std::index_sequence<I...>) {
        patterned_call call{"0", {expected_arg(pattern<Params>(I))...}};
        if constexpr (std::is_void_v<R>)
            entry(pattern<Params>(I)...);
        else
            call.result = shown(entry(pattern<Params>(I)...));
        return call;
    }
    (std::index_sequence_for<Params...>{});
}

// Every entry of the program's list, with ways to call it.
struct listed_entry {
    const char* name;
    bool required;
    const char* wrapper; // null for none
    // Null when the entry has no wrapper; such an entry can be called only through its address in
    // the library.
    void* wrapper_address;
    // This and the next member point to template instances made for this entry's signature, so
    // calling them with an address of another signature is not valid.
    std::string (*call_with_zeros)(void*);
    patterned_call (*call_with_patterns)(void*);
};

// The list macro passes either nullptr alone or nullptr and a name. The number of arguments thus
// picks the overload, and an entry without a wrapper ends up with null. no_address works in the
// same way.
constexpr const char* no_name(std::nullptr_t) {
    return nullptr;
}
constexpr const char* no_name(std::nullptr_t, const char* name) {
    return name;
}
void* no_address(std::nullptr_t) {
    return nullptr;
}
void* no_address(std::nullptr_t, void* address) {
    return address;
}

// Two steps are needed so that the argument is expanded first. With # applied at once, the text
// would be the macro call and not the wrapper's name.
#define QVXAPI_TEST_STRING(x) QVXAPI_TEST_STRING_I(x)
#define QVXAPI_TEST_STRING_I(x) #x
// The class word of a list row is pasted onto this prefix, which turns required into true and
// optional into false.
#define QVXAPI_TEST_REQUIRED_required true
#define QVXAPI_TEST_REQUIRED_optional false
// Turns one row of the entry list into a listed_entry. The result and parameter types become
// template arguments, and __VA_OPT__ leaves out the comma when an entry has no parameters. For an
// exported wrapper, the part with the leading comma adds the second argument to no_name and
// no_address.
#define QVXAPI_TEST_LISTED(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                 \
    {#NAME,                                                                                                            \
     QVXAPI_CAT_(QVXAPI_TEST_REQUIRED_, CLASS),                                                                        \
     no_name(nullptr QVXAPI_IF_EXPORTED(WRAPPER)(, QVXAPI_TEST_STRING(QVXAPI_WRAPPER_NAME(WRAPPER, NAME)))),           \
     no_address(nullptr QVXAPI_IF_EXPORTED(WRAPPER)(, reinterpret_cast<void*>(&QVXAPI_WRAPPER_NAME(WRAPPER, NAME)))),  \
     &call_with_zeros<RESULT __VA_OPT__(, ) QVXAPI_TYPES(__VA_ARGS__)>,                                                \
     &call_with_patterns<RESULT __VA_OPT__(, ) QVXAPI_TYPES(__VA_ARGS__)>},

const std::vector<listed_entry>& listed_entries() {
    // Built on the first call and kept in list order, so index i here and in expected_entries()
    // means the same entry once the first test's comparison holds.
    static const std::vector<listed_entry> entries{QVXAPI_ENTRIES(QVXAPI_TEST_LISTED)};
    return entries;
}

TEST(QvxapiEntries, ListIsTheExpectedOneInBindingOrder) {
    const auto& expected = expected_entries();
    const auto& listed = listed_entries();
    ASSERT_EQ(expected.size(), 196u);
    // The loop indexes both lists together, so a different length has to end the test here.
    ASSERT_EQ(listed.size(), expected.size());
    size_t required = 0, wrapped = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].required, expected[i].required);
        EXPECT_EQ(listed[i].wrapper ? std::string(listed[i].wrapper) : "-", expected[i].wrapper);
        // Adds a truth value, so the sum counts the required entries.
        required += expected[i].required;
        wrapped += expected[i].wrapper != "-";
    }
    // Of 196 entries, 175 are required, which leaves 21 optional; 193 have a wrapper, which leaves
    // 3 without one.
    EXPECT_EQ(required, 175u);
    EXPECT_EQ(wrapped, 193u);
    // Required entries come first.
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_FALSE(!expected[i - 1].required && expected[i].required) << expected[i].name;
}

TEST(QvxapiEntries, WithoutLibraryEveryWrapperGivesItsMissingEntryAnswer) {
    if (!run_alone_without_library())
        return;
    use_fresh_temp_folder();
    std::map<std::string, size_t> answers;
    for (size_t i = 0; i < listed_entries().size(); ++i) {
        const auto& e = listed_entries()[i];
        const auto& expected = expected_entries()[i];
        if (!e.wrapper)
            continue;
        SCOPED_TRACE(e.wrapper);
        // Zeros and null pointers are enough as arguments, since without a library the wrapper has
        // nothing to pass them to.
        EXPECT_EQ(e.call_with_zeros(e.wrapper_address), expected.missing);
        ++answers[expected.missing];
    }
    // 513 for most, 533 for the newer entries, zero for handles, pointers, counts and truth
    // values, "" for the error text.
    EXPECT_EQ(answers["513"], 137u);
    // The four counts add up to 137 + 36 + 19 + 1 = 193, the number of wrapped entries, so no
    // other answer has occurred.
    EXPECT_EQ(answers["533"], 36u);
    EXPECT_EQ(answers["0"], 19u);
    EXPECT_EQ(answers["\"\""], 1u);
}

TEST(QvxapiEntries, EveryEntryReceivesItsArgumentsUnchangedAndItsResultComesBack) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    use_fresh_temp_folder();
    unsetenv("PELORIN_LIBRARY_DIR");
    ASSERT_EQ(RTQVXApi(), 0);
    // The binder must have run first, as this asks for a module that is already loaded. It is
    // needed for the entries without a wrapper.
    void* module = os::loaded_module("QVXApi.dll");
    ASSERT_NE(module, nullptr);
    for (size_t i = 0; i < listed_entries().size(); ++i) {
        const auto& e = listed_entries()[i];
        const auto& expected = expected_entries()[i];
        SCOPED_TRACE(e.name);
        // A fault keeps the entry from doing anything with the made-up arguments.
        const uint32_t code = 1000 + uint32_t(i);
        // The code is different for each entry, from 1000 to 1195, and outside the 512 to 628
        // range of the library's codes. A wrapper tied to the wrong entry would not bring back
        // this number.
        emulator_set_fault(e.name, code);
        void* address = e.wrapper ? e.wrapper_address : os::find_entry(module, e.name);
        ASSERT_NE(address, nullptr);
        const auto call = e.call_with_patterns(address);
        // The table's missing-entry answer tells what an entry returns: 513, 533 or "-" stand for
        // a return code, which brings the fault's number back. Handles, counts and the like show
        // the fault as 0, and the error text shows it as "".
        const bool returns_code = expected.missing == "513" || expected.missing == "533" || expected.missing == "-";
        EXPECT_EQ(call.result, returns_code ? std::to_string(code) : expected.missing == "\"\"" ? "\"\"" : "0");

        EXPECT_EQ(emulator_call_count(e.name), 1u);
        const auto args = emulator_last_call_args(e.name);
        ASSERT_EQ(args.size(), call.args.size());
        // A "?" means that the table gives no parameter kinds, so the arguments are checked only
        // against the program's own signature.
        if (expected.kinds != std::vector<std::string>{"?"}) {
            ASSERT_EQ(args.size(), expected.kinds.size());
        }
        for (size_t a = 0; a < args.size(); ++a) {
            EXPECT_EQ(args[a].bits, call.args[a].bits) << "argument " << a;
            EXPECT_EQ(args[a].kind, call.args[a].kind) << "argument " << a;
            if (expected.kinds == std::vector<std::string>{"?"})
                continue;
            const std::string& kind = expected.kinds[a];
            const uint32_t k = args[a].kind;
            // "fp" leaves open whether the parameter is float or double. Apart from those two
            // names, the kind is a number that is compared directly, such as 32.
            if (kind == "fp") {
                EXPECT_TRUE(k == qvxemu_float || k == qvxemu_double) << "argument " << a;
            } else {
                const uint32_t expected_kind = kind == "float"    ? qvxemu_float
                                               : kind == "double" ? qvxemu_double
                                                                  : uint32_t(std::stoul(kind));
                EXPECT_EQ(k, expected_kind) << "argument " << a;
            }
        }
    }
}

} // namespace
} // namespace qvxapi_entries_test
