// The YAML archives' node bookkeeping: the input archive's iterator stack with its key search,
// and the output archive's node states with the numbered names of unnamed values.
#include "chips_editor/model/yaml_archive.h"

#include <limits>

#include <fmt/format.h>

namespace cereal {

namespace {

// yaml_refusal_text recognises this message by its fixed head and tail and cuts the name out
// between them, so the wording has to change in both places together.
Exception yaml_missing_key(const std::string& name) {
    return Exception("YAML Parsing failed - provided NVP (" + name + ") not found");
}


} // namespace

// Decodes each character from its lead byte and continuation bytes. E2 82 AC starts with code 2,
// then gives 2 * 64 + 2 = 130 and 130 * 64 + 44 = 8364 (0x20AC), above the three-byte minimum
// 0x800.
bool yaml_valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        int length = 0;
        uint32_t code = 0, minimum = 0;
        if (lead < 0x80) {
            ++p;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates
        // and codes past 0x10FFFF are not valid UTF-8 either.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

// --- Input -----------------------------------------------------------------------------------

YAMLInputArchive::Iterator::Iterator(const YAML::Node& node)
    : itsNode(node), itsBegin(node.begin()), itsEnd(node.end()), itsCurrent(itsBegin), itsKind(Kind::null) {
    // Scalars and empty maps or lists have size 0 and stay Kind::null, so value() throws for them
    // instead of dereferencing an iterator.
    if (node.size() > 0)
        itsKind = node.IsSequence() ? Kind::value : node.IsMap() ? Kind::member : Kind::null;
    cacheName();
}

// Has to run after each move of itsCurrent, since findValue relies on the cached name belonging to
// the current entry. A list entry, the end position and a key that is itself a map or list leave
// no name.
void YAMLInputArchive::Iterator::cacheName() {
    itsName.reset();
    if (itsKind != Kind::member || itsCurrent == itsEnd)
        return;
    const YAML::Node key = itsCurrent->first;
    if (key.IsNull())
        itsName = "null";
    else if (key.IsScalar())
        itsName = key.Scalar();
}

void YAMLInputArchive::Iterator::advance() {
    if (itsKind != Kind::null && itsCurrent != itsEnd)
        ++itsCurrent;
    cacheName();
}

YAML::Node YAMLInputArchive::Iterator::value() const {
    if (itsKind == Kind::null)
        throw Exception("YAMLInputArchive internal error: null or empty iterator to object or array!");
    if (itsCurrent == itsEnd)
        throw Exception("YAML Parsing failed - no more values to read in this node");
    // A yaml-cpp iterator yields an object that is both a node and a key-value pair; the cast
    // picks the node, which is what a list entry holds.
    if (itsKind == Kind::value)
        return static_cast<const YAML::Node&>(*itsCurrent);
    return itsCurrent->second;
}

bool YAMLInputArchive::Iterator::has(const std::string& name) const {
    if (itsKind != Kind::member)
        return false;
    for (auto it = itsBegin; it != itsEnd; ++it) {
        const YAML::Node key = it->first;
        if ((key.IsNull() && name == "null") || (key.IsScalar() && key.Scalar() == name))
            return true;
    }
    return false;
}

// Restarts at the first entry, so keys may come in any order and a search finds the first of two
// equal keys. With keys a, b, c and the position at b, asking for a goes back to it, and the next
// read without a name takes b again.
void YAMLInputArchive::Iterator::search(const std::string& name) {
    // A node without children has no keys to search: the read that follows reports the empty
    // node itself.
    if (itsKind == Kind::null)
        return;
    if (itsKind == Kind::member) {
        for (itsCurrent = itsBegin; itsCurrent != itsEnd; ++itsCurrent) {
            cacheName();
            if (itsName && *itsName == name)
                return;
        }
    }
    itsCurrent = itsEnd;
    cacheName();
    throw yaml_missing_key(name);
}

YAMLInputArchive::YAMLInputArchive(std::istream& stream)
    : InputArchive<YAMLInputArchive, 0>(this), itsDocument(YAML::Load(stream)),
      itsBudget(std::make_shared<uint64_t>(readBudget)) {
    itsIteratorStack.emplace_back(itsDocument);
}

// Replaces this archive's counter with the parent's, so reads in both draw on one total. Even an
// empty document costs something: 160 bytes cost 160 / 16 + 1 = 11, and 0 bytes cost 1.
void YAMLInputArchive::shareBudget(const YAMLInputArchive& parent, uint64_t documentBytes) {
    itsBudget = parent.itsBudget;
    charge(documentBytes / 16 + 1);
}

// Compares before subtracting because the counter is unsigned and would wrap. Setting it to 0 on
// failure makes later nonzero charges fail too, in the other archives that share it as well.
void YAMLInputArchive::charge(uint64_t cost) {
    if (cost > *itsBudget) {
        *itsBudget = 0;
        throw Exception(fmt::format("YAML Parsing failed - the documents hold more than {} values", readBudget));
    }
    *itsBudget -= cost;
}

bool YAMLInputArchive::hasMember(const char* name) const {
    return itsIteratorStack.back().has(name);
}

YAML::Node YAMLInputArchive::findValue() {
    charge(1);
    // Cleared first, so that a failed search leaves no name behind for the next read.
    const char* name = itsNextName;
    itsNextName = nullptr;
    Iterator& top = itsIteratorStack.back();
    // The search is skipped when the position already stands on the wanted key, so a document
    // whose keys follow the reading order is read without rescanning.
    if (name && !(top.name() && *top.name() == name))
        top.search(name);
    return top.value();
}

// The parent stays positioned on this node until finishNode pops the child and advances the
// parent.
void YAMLInputArchive::startNode() {
    const YAML::Node node = findValue();
    itsIteratorStack.emplace_back(node);
}

void YAMLInputArchive::finishNode() {
    itsIteratorStack.pop_back();
    if (!itsIteratorStack.empty())
        itsIteratorStack.back().advance();
}

void YAMLInputArchive::loadSize(size_type& size) {
    size = itsIteratorStack.back().size();
}

void YAMLInputArchive::loadValue(bool& value) {
    value = findValue().as<bool>();
    itsIteratorStack.back().advance();
}

void YAMLInputArchive::loadValue(std::string& value) {
    value = findValue().as<std::string>();
    itsIteratorStack.back().advance();
}

// --- Output ----------------------------------------------------------------------------------

YAMLOutputArchive::YAMLOutputArchive(std::ostream& stream)
    : OutputArchive<YAMLOutputArchive, 0>(this), itsStream(stream) {
    itsEmitter.SetDoublePrecision(std::numeric_limits<double>::max_digits10);
    itsNodeStack.push(NodeType::StartObject);
    itsNameCounter.push(0);
}

YAMLOutputArchive::~YAMLOutputArchive() noexcept {
    try {
        // The root is closed here because the constructor pushed it without startNode, so no
        // finishNode call matches it. If nothing was written, it is still in its start state and
        // no closing mark is due.
        if (itsNodeStack.top() == NodeType::InObject)
            itsEmitter << YAML::EndMap;
        else if (itsNodeStack.top() == NodeType::InArray)
            itsEmitter << YAML::EndSeq;
        // The stream receives the document in one piece at the end, so failbit is how a caller
        // learns of an error met while writing.
        if (!good()) {
            itsStream.setstate(std::ios_base::failbit);
            return;
        }
        if (itsEmitter.size() > 0)
            itsStream << itsEmitter.c_str() << '\n';
    } catch (...) {
        // @ignored: a stream that raises on failure has already recorded it in its state; nothing may
        // leave a destructor.
    }
}

// Opening waits for the first value or the node's end, since a node is pushed as StartObject and
// can still become a list until then. A call on an open node does nothing.
void YAMLOutputArchive::begin() {
    NodeType& node = itsNodeStack.top();
    if (node == NodeType::StartArray) {
        itsEmitter << YAML::BeginSeq;
        node = NodeType::InArray;
    } else if (node == NodeType::StartObject) {
        itsEmitter << YAML::BeginMap;
        node = NodeType::InObject;
    }
}

void YAMLOutputArchive::writeName() {
    begin();
    if (itsNodeStack.top() == NodeType::InArray)
        return;
    if (itsNextName) {
        itsEmitter << YAML::Key;
        emitText(itsNextName);
        itsEmitter << YAML::Value;
        itsNextName = nullptr;
    } else {
        // The counter belongs to the node and moves for unnamed values alone: an unnamed value,
        // one named x and another unnamed one get the keys value0, x and value1.
        itsEmitter << YAML::Key << ("value" + std::to_string(itsNameCounter.top()++)) << YAML::Value;
    }
}

void YAMLOutputArchive::startNode() {
    writeName();
    itsNodeStack.push(NodeType::StartObject);
    itsNameCounter.push(0);
}

void YAMLOutputArchive::finishNode() {
    // A node that received nothing is still begun, so that an empty list is written as an empty
    // sequence and an empty record as an empty mapping.
    begin();
    if (itsNodeStack.top() == NodeType::InArray)
        itsEmitter << YAML::EndSeq;
    else
        itsEmitter << YAML::EndMap;
    itsNodeStack.pop();
    itsNameCounter.pop();
}

// Writes just the value; inside a map, writeName must have put out the key first.
void YAMLOutputArchive::saveValue(bool value) {
    itsEmitter << value;
}

void YAMLOutputArchive::emitText(const std::string& text) {
    if (yaml_valid_utf8(text)) {
        itsEmitter << text;
        return;
    }
    // Keeps the first error and quotes at most 40 bytes of the text: the bytes 61 FF are shown as
    // a\xFF.
    if (itsError.empty()) {
        // The text is named with its bytes above ASCII (and its control characters) escaped, so
        // that the message itself can be shown.
        std::string shown;
        for (const char c : text.substr(0, 40)) {
            const auto byte = static_cast<unsigned char>(c);
            shown += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : fmt::format("\\x{:02X}", byte);
        }
        itsError = "Text that is not UTF-8 cannot be written: \"" + shown + "\"";
    }
    itsEmitter << std::string(); // keeps the document's shape; it is not written anyway
}

void YAMLOutputArchive::saveValue(const std::string& value) {
    emitText(value);
}

void YAMLOutputArchive::saveValue(double value) {
    itsEmitter << value;
}

} // namespace cereal
