// The YAML archives' node bookkeeping: the input archive's iterator stack with its key search,
// and the output archive's node states with the numbered names of unnamed values.
#include "chips_editor/model/yaml_archive.h"

#include <limits>

namespace cereal {

namespace {

Exception yaml_missing_key(const std::string& name) {
    return Exception("YAML Parsing failed - provided NVP (" + name + ") not found");
}

} // namespace

// --- Input -----------------------------------------------------------------------------------

YAMLInputArchive::Iterator::Iterator(const YAML::Node& node)
    : itsNode(node), itsBegin(node.begin()), itsEnd(node.end()), itsCurrent(itsBegin), itsKind(Kind::null) {
    if (node.size() > 0)
        itsKind = node.IsSequence() ? Kind::value : node.IsMap() ? Kind::member : Kind::null;
    cacheName();
}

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
    : InputArchive<YAMLInputArchive, 0>(this), itsDocument(YAML::Load(stream)) {
    itsIteratorStack.emplace_back(itsDocument);
}

bool YAMLInputArchive::hasMember(const char* name) const {
    return itsIteratorStack.back().has(name);
}

YAML::Node YAMLInputArchive::findValue() {
    // Cleared first, so that a failed search leaves no name behind for the next read.
    const char* name = itsNextName;
    itsNextName = nullptr;
    Iterator& top = itsIteratorStack.back();
    if (name && !(top.name() && *top.name() == name))
        top.search(name);
    return top.value();
}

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
        if (itsNodeStack.top() == NodeType::InObject)
            itsEmitter << YAML::EndMap;
        else if (itsNodeStack.top() == NodeType::InArray)
            itsEmitter << YAML::EndSeq;
        if (!itsEmitter.good()) {
            itsStream.setstate(std::ios_base::failbit);
            return;
        }
        if (itsEmitter.size() > 0)
            itsStream << itsEmitter.c_str() << '\n';
    } catch (...) {
        // A stream that raises on failure has already recorded it in its state; nothing may
        // leave a destructor.
    }
}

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
        itsEmitter << YAML::Key << std::string(itsNextName) << YAML::Value;
        itsNextName = nullptr;
    } else {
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

void YAMLOutputArchive::saveValue(bool value) {
    itsEmitter << value;
}

void YAMLOutputArchive::saveValue(const std::string& value) {
    itsEmitter << value;
}

void YAMLOutputArchive::saveValue(double value) {
    itsEmitter << value;
}

} // namespace cereal
