// Network failures as the pharmacist reads them: a Russian sentence, then the
// technical text. Real failures where this machine can make them.
#include "platform/net/HttpClient.h"
#include "platform/net/NetErrorText.h"
#include "platform/net/Requests.h"
#include "tests/support/NetServers.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zelvo::net;
using zelvo::net::test::ExchangeServer;

namespace {

std::optional<NetError> FailureOf(const QByteArray& baseUrl, const QByteArray& user = {})
{
    HttpSettings s;
    s.baseUrl = baseUrl;
    s.userName = user;
    HttpClient client(s);
    try {
        client.Get(RequestGetIncomeComplete(1, "00000000"));
    } catch (const NetError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(NetErrorText, CommonFailuresGetARussianSentenceBeforeTheTechnicalText)
{
    ExchangeServer server(
        {QStringLiteral("--user"), QStringLiteral("apteka"), QStringLiteral("--password"), QStringLiteral("s3cret")});
    const QByteArray port = QByteArray::number(zelvo::net::test::UnusedPort());

    struct Case {
        const char* what;
        std::optional<NetError> error;
        NetFailure kind;
        QString sentenceStart;
    };
    const Case cases[] = {
        {"nobody listens", FailureOf("http://127.0.0.1:" + port + "/"), NetFailure::CannotConnect,
         QStringLiteral("Не удалось связаться с сервером")},
        {"wrong password", FailureOf(server.BaseUrl(), "apteka"), NetFailure::HttpStatus,
         QStringLiteral("Сервер отказал в доступе (код 401)")},
        {"secure connection to a plain server",
         FailureOf("https://127.0.0.1:" + QByteArray::number(server.Port()) + "/"), NetFailure::Tls,
         QStringLiteral("Не удалось установить защищённое соединение")},
        // What this machine cannot make on demand: the transfer library's own codes.
        {"name not found", NetError("Could not resolve host: apteka.invalid", 0, CURLE_COULDNT_RESOLVE_HOST),
         NetFailure::NameNotFound, QStringLiteral("Имя сервера не найдено")},
        {"timeout", NetError("Operation timed out after 30000 milliseconds", 0, CURLE_OPERATION_TIMEDOUT),
         NetFailure::Timeout, QStringLiteral("Сервер не ответил вовремя")},
        {"server error", NetError("HTTP/1.1 502 Bad Gateway", 502), NetFailure::HttpStatus,
         QStringLiteral("На сервере произошла ошибка (код 502)")},
        {"cancelled by the user", NetError("Операция прервана"), NetFailure::Other, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.error.has_value()) << "the request went through";
        EXPECT_EQ(ClassifyNetError(*c.error), c.kind) << c.error->what();
        const QString technical = QString::fromUtf8(c.error->what());
        const QString shown = NetErrorText(*c.error);
        if (c.sentenceStart.isEmpty()) {
            EXPECT_EQ(shown, technical);
        } else {
            EXPECT_TRUE(shown.startsWith(c.sentenceStart)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\n") + technical)) << shown.toStdString();
        }
    }
}

} // namespace
