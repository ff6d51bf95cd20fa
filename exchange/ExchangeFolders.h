#pragma once
// The working folders of the exchange and the failure type of the exchange's
// own checks (everything else it raises comes from the network, the database
// or ExchangeInputError).
#include "platform/base/Error.h"

namespace zelvo::exchange {

// A failure the exchange itself detects. message() is the text the user sees.
class ExchangeFailure : public Error {
public:
    explicit ExchangeFailure(const QString& text);
};

// Deletes every ordinary file in folder (files that cannot be deleted are
// left), or creates the folder when it does not exist. Throws ExchangeFailure
// "Не удается создать директорию." CR + path when it cannot be created.
void PrepareFolder(const QString& folder);

// Creates folder when it is missing, with the same failure; never deletes.
void EnsureFolder(const QString& folder);

// The text of any failure the exchange lets through, for the error box and the
// tests: the database's, the network's, the input checker's or what().
QString FailureText(const std::exception& e);
// What the window shows: for network and database failures a Russian sentence
// first, then the same text as FailureText.
QString ShownFailureText(const std::exception& e);

} // namespace zelvo::exchange
