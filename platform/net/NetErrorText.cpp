/*
 * Turns a NetError into text for the user. The transfer library's result code, or failing that the
 * HTTP status, picks one of a few failure kinds. Each kind except Other has a fixed Russian
 * sentence, and NetErrorText puts that sentence above the error's own what() text.
 */
#include "platform/net/NetErrorText.h"

#include <curl/curl.h>

namespace zelvo::net {

// The transfer code is checked first, so a failure that carries a library code is never sorted as
// an HTTP status, even when a status is also set.
NetFailure ClassifyNetError(const NetError& error)
{
    switch (error.TransferCode()) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return NetFailure::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return NetFailure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
        return NetFailure::NameNotFound;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return NetFailure::Tls;
    default:
        break;
    }
    // Only an error with no transfer code and a non-2xx status counts as HttpStatus. For example,
    // status 404 with code 0 gives HttpStatus, while status 0 or 200 falls to Other, as do a
    // cancel and a mail refusal.
    if (error.TransferCode() == 0 && error.Status() != 0 && (error.Status() < 200 || error.Status() > 299))
        return NetFailure::HttpStatus;
    return NetFailure::Other;
}

QString NetFailureSentence(const NetError& error)
{
    switch (ClassifyNetError(error)) {
    case NetFailure::CannotConnect:
        return QStringLiteral("Не удалось связаться с сервером: он не отвечает по указанному адресу. "
                              "Проверьте адрес сервера и подключение к сети.");
    case NetFailure::Timeout:
        return QStringLiteral("Сервер не ответил вовремя. Проверьте подключение к сети и повторите попытку позже.");
    case NetFailure::NameNotFound:
        return QStringLiteral("Имя сервера не найдено. Проверьте адрес сервера в настройках и подключение к сети.");
    case NetFailure::Tls:
        return QStringLiteral("Не удалось установить защищённое соединение с сервером: "
                              "сертификат сервера не прошёл проверку или соединение было прервано.");
    // 401 and 403 share the credentials sentence and 404 has its own. 500 and above get the retry
    // sentence, and any other non-2xx status, such as 302 or 400, gets the generic sentence with
    // its code.
    case NetFailure::HttpStatus: {
        const long status = error.Status();
        if (status == 401 || status == 403)
            return QStringLiteral("Сервер отказал в доступе (код %1). Проверьте имя пользователя и пароль.")
                .arg(status);
        if (status == 404)
            return QStringLiteral("На сервере нет запрошенной страницы (код 404). Проверьте адрес сервера.");
        if (status >= 500)
            return QStringLiteral("На сервере произошла ошибка (код %1). Повторите попытку позже.").arg(status);
        return QStringLiteral("Сервер ответил ошибкой (код %1).").arg(status);
    }
    case NetFailure::Other:
        break;
    }
    return {};
}

QString NetErrorText(const NetError& error)
{
    const QString technical = QString::fromUtf8(error.what());
    const QString sentence = NetFailureSentence(error);
    // With no sentence, the technical text stands alone, so Other failures show what() unchanged.
    return sentence.isEmpty() ? technical : sentence + QStringLiteral("\n\n") + technical;
}

} // namespace zelvo::net
