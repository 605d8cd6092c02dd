#pragma once
// An error raised with the text its callers know (often none at all: a configuration that does
// not fit the systems is refused with an empty text), carrying the words that are logged or
// shown with it, so that a user learns what was wrong.

#include <exception>
#include <stdexcept>
#include <string>

class explained_error : public std::runtime_error {
  public:
    explained_error(const std::string& text, std::string reason)
        : std::runtime_error(text), m_reason(std::move(reason)) {}
    const std::string& reason() const { return m_reason; }

  private:
    std::string m_reason;
};

// The words for any error: an explained error's reason followed by its own text when it has
// one; another error's text.
inline std::string explained_text(const std::exception& e) {
    if (const auto* explained = dynamic_cast<const explained_error*>(&e)) {
        if (!*e.what())
            return explained->reason();
        if (explained->reason().empty())
            return e.what();
        return explained->reason() + ": " + e.what();
    }
    return e.what();
}
