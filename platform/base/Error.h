#pragma once
// The base of every error the program raises. message() is the text a user
// sees (the engine's, the server's or ours, already decoded); what() carries
// the same text in UTF-8 for code that only knows std::exception.
#include <QString>

#include <stdexcept>

namespace zelvo {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The user's text of any exception: message() of ours, else what() read as UTF-8.
QString ErrorText(const std::exception& e);

} // namespace zelvo
