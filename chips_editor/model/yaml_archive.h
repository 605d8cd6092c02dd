#pragma once
// The chips editor's YAML archives: cereal's name-value-pair protocol carried over to YAML on top
// of yaml-cpp, so that the board, device and settings records are described by ordinary cereal
// serialisation functions.
//
// Reading. The whole stream is parsed once, at construction. A named read (a name-value pair)
// searches the open mapping from its first member for a key equal to the name, byte for byte; a
// read without a name takes the member after the last one read in that mapping, whatever its key
// (so a record stored as the root's first member is found under any key). Values are converted
// with yaml-cpp's own conversions: integers with base detection ("0x1F", "017", "15"), a leading
// minus refused for unsigned types, booleans in yaml-cpp's words, and a null scalar read as the
// string "null". Every failure is an exception derived from std::exception: a missing key is a
// cereal::Exception "YAML Parsing failed - provided NVP (key) not found", a value that does not
// convert is yaml-cpp's conversion error (with its line and column), a read from a node without
// children is the "YAMLInputArchive internal error" below, and a positional read after the last
// child of a node is an error too, never a read past its end.
//
// Writing. Values are collected in a yaml-cpp emitter; the document's text reaches the stream when
// the archive is destroyed, and only if the emitter accepted everything (otherwise the stream's
// failbit is set and nothing is written; a string that is not UTF-8 is refused too). A value without a name in a
// mapping is written under "value" and its number in that mapping (value0, value1, ...); lists become sequences.
//
// Only what the chips editor's records use is supported: integers, floating-point numbers,
// booleans, strings, nested records and lists. Shared pointers, polymorphic types and class
// versions are not.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <stack>
#include <string>
#include <type_traits>
#include <vector>

#include <cereal/cereal.hpp>
#include <yaml-cpp/yaml.h>

namespace cereal {

// Whether the bytes are UTF-8: no stray continuation byte, no truncated or overlong sequence, no
// surrogate, nothing above U+10FFFF. Only such text can be written to a document.
bool yaml_valid_utf8(const std::string& text);

class YAMLInputArchive : public InputArchive<YAMLInputArchive, 0>, public traits::TextArchive {
  public:
    // Parses the stream; a text that is not YAML raises yaml-cpp's parser error (YAML::ParserException).
    explicit YAMLInputArchive(std::istream& stream);
    ~YAMLInputArchive() noexcept override = default;

    // The folder that the names of other documents inside this one are relative to (a device entry
    // names its register map); empty means the process's working directory.
    void setDocumentFolder(std::filesystem::path folder) { itsDocumentFolder = std::move(folder); }
    const std::filesystem::path& documentFolder() const { return itsDocumentFolder; }

    // What one reading may cost: every value and node read counts one, and a document read
    // inside this one (a device document) counts one for every 16 of its bytes (parsing a byte
    // costs far less than reading a value), all against one budget shared by the archives of the
    // reading. Aliases let a few bytes stand for a large tree, and a board may name one large
    // device document many times: past the budget the reading fails with "YAML Parsing failed -
    // the documents hold more than {} values" instead of running for hours. A board of real chips
    // stays far below it (a million values is some 200 000 register fields).
    static constexpr uint64_t readBudget = 1'000'000;
    // Shares the budget of `parent` for a document read inside it, charging the document's bytes.
    void shareBudget(const YAMLInputArchive& parent, uint64_t documentBytes);

    // Reads the member under `name` when the open mapping has one; otherwise leaves `value` as it
    // is and returns false. A member that is present but does not convert still raises: a
    // malformed optional value is reported, never quietly replaced by the default.
    template <class T> bool loadOptional(const char* name, T& value) {
        if (!hasMember(name))
            return false;
        (*this)(make_nvp(name, value));
        return true;
    }
    // Whether the open mapping has a member whose key equals `name`; moves nothing.
    bool hasMember(const char* name) const;

    // The protocol cereal drives.
    void setNextName(const char* name) { itsNextName = name; }
    void startNode();
    void finishNode();
    void loadSize(size_type& size);
    void loadValue(bool& value);
    void loadValue(std::string& value);
    template <class T, traits::EnableIf<std::is_arithmetic<T>::value, !std::is_same<T, bool>::value> = traits::sfinae>
    void loadValue(T& value) {
        value = findValue().as<T>();
        itsIteratorStack.back().advance();
    }

  private:
    // One open node: its children, the position of the next read and the key found there.
    class Iterator {
      public:
        explicit Iterator(const YAML::Node& node);
        void advance();
        YAML::Node value() const;
        // Moves to the first member whose key equals `name`; raises the missing-key error (and
        // stays at the end) when there is none.
        void search(const std::string& name);
        bool has(const std::string& name) const;
        const std::optional<std::string>& name() const { return itsName; }
        size_t size() const { return itsNode.size(); }

      private:
        void cacheName();
        enum class Kind { value, member, null };
        YAML::Node itsNode;
        YAML::const_iterator itsBegin, itsEnd, itsCurrent;
        std::optional<std::string> itsName; // the key at the current position (none in a sequence)
        Kind itsKind;
    };

    // The node the next read takes (a named read searches for its key first).
    YAML::Node findValue();
    void charge(uint64_t cost);

    const char* itsNextName = nullptr;
    std::vector<Iterator> itsIteratorStack;
    YAML::Node itsDocument;
    std::filesystem::path itsDocumentFolder;
    std::shared_ptr<uint64_t> itsBudget; // what the reading may still cost
};

class YAMLOutputArchive : public OutputArchive<YAMLOutputArchive, 0>, public traits::TextArchive {
  public:
    explicit YAMLOutputArchive(std::ostream& stream);
    // Ends the open mapping or sequence and writes the document's text to the stream.
    ~YAMLOutputArchive() noexcept override;

    // Whether everything so far was accepted, and the complaint when it was not: the emitter's, or
    // a text that is not UTF-8 (written as it stands, it would make the document unreadable to
    // other YAML readers).
    bool good() const { return itsError.empty() && itsEmitter.good(); }
    std::string error() const { return itsError.empty() ? itsEmitter.GetLastError() : itsError; }

    // The protocol cereal drives.
    void setNextName(const char* name) { itsNextName = name; }
    void startNode();
    void finishNode();
    void writeName();
    void makeArray() { itsNodeStack.top() = NodeType::StartArray; }
    void saveValue(bool value);
    void saveValue(const std::string& value);
    void saveValue(const char* value) { saveValue(std::string(value)); }
    void saveValue(double value);
    template <class T, traits::EnableIf<std::is_integral<T>::value, !std::is_same<T, bool>::value> = traits::sfinae>
    void saveValue(T value) {
        if constexpr (std::is_signed_v<T>)
            itsEmitter << static_cast<long long>(value);
        else
            itsEmitter << static_cast<unsigned long long>(value);
    }
    void saveValue(float value) { saveValue(static_cast<double>(value)); }

  private:
    enum class NodeType { StartObject, InObject, StartArray, InArray };
    void begin();
    void emitText(const std::string& text);

    std::ostream& itsStream;
    YAML::Emitter itsEmitter;
    const char* itsNextName = nullptr;
    std::stack<NodeType> itsNodeStack;
    std::stack<uint32_t> itsNameCounter;
    std::string itsError;
};

// Name-value pairs set the name of the next value; they open no node of their own.
template <class T> void prologue(YAMLOutputArchive&, NameValuePair<T> const&) {}
template <class T> void prologue(YAMLInputArchive&, NameValuePair<T> const&) {}
template <class T> void epilogue(YAMLOutputArchive&, NameValuePair<T> const&) {}
template <class T> void epilogue(YAMLInputArchive&, NameValuePair<T> const&) {}

// A size tag turns the open node into a sequence when writing; when reading, the size is the
// number of children of the open node.
template <class T> void prologue(YAMLOutputArchive& ar, SizeTag<T> const&) {
    ar.makeArray();
}
template <class T> void prologue(YAMLInputArchive&, SizeTag<T> const&) {}
template <class T> void epilogue(YAMLOutputArchive&, SizeTag<T> const&) {}
template <class T> void epilogue(YAMLInputArchive&, SizeTag<T> const&) {}

// Records and lists open a node of their own.
template <class T,
          traits::EnableIf<!std::is_arithmetic<T>::value,
                           !traits::has_minimal_base_class_serialization<T, traits::has_minimal_output_serialization,
                                                                         YAMLOutputArchive>::value,
                           !traits::has_minimal_output_serialization<T, YAMLOutputArchive>::value> = traits::sfinae>
void prologue(YAMLOutputArchive& ar, T const&) {
    ar.startNode();
}
template <class T,
          traits::EnableIf<!std::is_arithmetic<T>::value,
                           !traits::has_minimal_base_class_serialization<T, traits::has_minimal_input_serialization,
                                                                         YAMLInputArchive>::value,
                           !traits::has_minimal_input_serialization<T, YAMLInputArchive>::value> = traits::sfinae>
void prologue(YAMLInputArchive& ar, T const&) {
    ar.startNode();
}
template <class T,
          traits::EnableIf<!std::is_arithmetic<T>::value,
                           !traits::has_minimal_base_class_serialization<T, traits::has_minimal_output_serialization,
                                                                         YAMLOutputArchive>::value,
                           !traits::has_minimal_output_serialization<T, YAMLOutputArchive>::value> = traits::sfinae>
void epilogue(YAMLOutputArchive& ar, T const&) {
    ar.finishNode();
}
template <class T,
          traits::EnableIf<!std::is_arithmetic<T>::value,
                           !traits::has_minimal_base_class_serialization<T, traits::has_minimal_input_serialization,
                                                                         YAMLInputArchive>::value,
                           !traits::has_minimal_input_serialization<T, YAMLInputArchive>::value> = traits::sfinae>
void epilogue(YAMLInputArchive& ar, T const&) {
    ar.finishNode();
}

// Scalars: a key before the value when writing, nothing around it when reading.
template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void prologue(YAMLOutputArchive& ar, T const&) {
    ar.writeName();
}
template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void prologue(YAMLInputArchive&, T const&) {}
template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void epilogue(YAMLOutputArchive&, T const&) {}
template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void epilogue(YAMLInputArchive&, T const&) {}

inline void prologue(YAMLOutputArchive& ar, std::string const&) {
    ar.writeName();
}
inline void prologue(YAMLInputArchive&, std::string const&) {}
inline void epilogue(YAMLOutputArchive&, std::string const&) {}
inline void epilogue(YAMLInputArchive&, std::string const&) {}

template <class T> void CEREAL_SAVE_FUNCTION_NAME(YAMLOutputArchive& ar, NameValuePair<T> const& pair) {
    ar.setNextName(pair.name);
    ar(pair.value);
}
template <class T> void CEREAL_LOAD_FUNCTION_NAME(YAMLInputArchive& ar, NameValuePair<T>& pair) {
    ar.setNextName(pair.name);
    ar(pair.value);
}

template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void CEREAL_SAVE_FUNCTION_NAME(YAMLOutputArchive& ar, T const& value) {
    ar.saveValue(value);
}
template <class T, traits::EnableIf<std::is_arithmetic<T>::value> = traits::sfinae>
void CEREAL_LOAD_FUNCTION_NAME(YAMLInputArchive& ar, T& value) {
    ar.loadValue(value);
}

inline void CEREAL_SAVE_FUNCTION_NAME(YAMLOutputArchive& ar, std::string const& value) {
    ar.saveValue(value);
}
inline void CEREAL_LOAD_FUNCTION_NAME(YAMLInputArchive& ar, std::string& value) {
    ar.loadValue(value);
}

template <class T> void CEREAL_SAVE_FUNCTION_NAME(YAMLOutputArchive&, SizeTag<T> const&) {}
template <class T> void CEREAL_LOAD_FUNCTION_NAME(YAMLInputArchive& ar, SizeTag<T>& tag) {
    ar.loadSize(tag.size);
}

} // namespace cereal
