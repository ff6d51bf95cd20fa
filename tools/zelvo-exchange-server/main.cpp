// Stand-in for the central exchange server: answers the workstation's
// requests from files in a folder, stores the orders it receives and logs
// every request line exactly as it arrived. Single-threaded on purpose: one
// request at a time is all a workstation ever sends, and it keeps the logs in
// arrival order.
#include "tools/zelvo-exchange-server/DemoData.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zelvo::exchange_server;

namespace {

// Filled by main from the command line; log and headLog are set only after all options are read,
// so a later --root still moves their default location.
struct Options {
    fs::path root = ".";
    int port = 8080;
    std::string bind = "127.0.0.1";
    fs::path log;     // request lines
    fs::path headLog; // whole request heads
    // Setting either user or password turns on Basic authentication for the exchange procedures,
    // and a missing one counts as empty.
    std::optional<std::string> user;
    std::optional<std::string> password;
    bool redirectAll = false;
    int delayMs = 0;
    // Negative means no demo is requested; main accepts only digits here, so only the default is
    // ever negative.
    int generateDemo = -1;
    // Request number (from 1, every request counted) -> what goes wrong with
    // its answer: a status code, "drop", "truncate" or "stall".
    std::map<long, std::string> failOn;
    // Only requests marked "stall" in failOn use this, sleeping in steps of 100 ms.
    int stallSeconds = 120;
};

void Usage(std::ostream& out)
{
    out << "usage: zelvo-exchange-server [--root DIR] [--port N] [--bind ADDR] [--log FILE]\n"
           "                             [--head-log FILE] [--user NAME --password PSW]\n"
           "                             [--redirect-all] [--delay-ms N] [--generate-demo N]\n"
           "                             [--fail-on N:STATUS|drop|truncate|stall]... [--stall-seconds S]\n"
           "       zelvo-exchange-server -h|--help\n"
           "See tools/zelvo-exchange-server/README.md for the folder layout.\n";
}

// Standard Base64 with "=" padding, used only to build the expected Authorization value; for
// example "Man" becomes "TWFu".
std::string Base64(const std::string& in)
{
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full group of three bytes becomes four characters; the loop stops with zero, one or two
    // bytes left.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                           static_cast<unsigned char>(in[i + 2]);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += k[v >> 6 & 63];
        out += k[v & 63];
    }
    // One leftover byte yields two characters plus "==", two leftover bytes yield three plus "=".
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += k[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps bytes of 0x80 and above, common in Windows-1251, out of
    // tolower's undefined negative range.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool AllDigits(const std::string& s)
{
    // The cap of 18 digits keeps any accepted number within a signed 64-bit integer; an empty
    // string is rejected.
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Opens in append mode on every call, creating the file if needed, and the stream closes at
// return, so each entry is written out before the request is answered.
void Append(const fs::path& file, const std::string& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(data.data(), std::streamsize(data.size()));
}

// Only a file that cannot be opened gives nullopt; an empty file gives an empty string.
std::optional<std::string> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Request {
    std::string head;        // bytes as received, up to and including the blank line
    std::string requestLine; // first line without its line end
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers; // lower-case name, value

    // Names must be passed in lower case, since Parse stores them that way; the first match wins,
    // and a missing header gives an empty string.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (n == name)
                return v;
        return {};
    }
};

// Defaults to 200 OK with a Windows-1251 text body; Answer adds Content-Length and Connection
// itself.
struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string contentType = "text/plain; charset=windows-1251";
    std::vector<std::string> extraHeaders;
};

// The body repeats the status line, so Status(404, "Not Found") carries "404 Not Found\r\n".
Response Status(int status, std::string reason)
{
    Response r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::to_string(status) + " " + r.reason + "\r\n";
    return r;
}

class Server {
public:
    explicit Server(Options o) : m_opt(std::move(o)) {}

    int Run();

private:
    Response Handle(const Request& rq);
    Response Procedure(const std::string& proc, const std::string& query, const Request& rq);
    std::string AnswerFile(const std::string& name, const std::string& partner) const;
    bool Authorized(const Request& rq) const;
    void Answer(int fd, const Request& rq, bool parsed);

    // What this server already delivered to one own point, kept in
    // DIR/state/<point>.txt so that a restarted server still knows it.
    struct Delivered {
        std::set<std::string> refusals;     // refusal ids, sent once
        std::set<std::string> invoices;     // invoice keys acknowledged by GetIncomeComplete
        // Not written by SaveState, so a restart forgets invoices sent but not yet acknowledged,
        // and they are offered again.
        std::set<std::string> invoicesSent; // sent since the last acknowledgement
    };
    Delivered& StateOf(const std::string& point);
    void SaveState(const std::string& point);
    std::string Undelivered(const std::string& data, const std::set<std::string>& done, std::set<std::string>& sent);

    Options m_opt;
    // Set by Run from getsockname, so with --port 0 it holds the port the system chose.
    int m_listenPort = 0;
    // Numbers the ZSESSION cookies handed out, starting at 1.
    long m_sessionCounter = 0;
    // Counts every request whose head was read, parsed or not; the failOn keys refer to this
    // count.
    long m_requestCounter = 0;
    // Filled lazily by StateOf, keyed by PointKey.
    std::map<std::string, Delivered> m_state;
};

// The point's key for the state file: only digits ever reach a file name.
std::string PointKey(const std::string& partner)
{
    // For example "0042" stays "0042", while "" or "12a" becomes "unknown", so all such points
    // share one state file.
    return AllDigits(partner) ? partner : std::string("unknown");
}

// The first field of a line: the refusal id or the invoice key.
std::string FirstField(const std::string& line)
{
    // A line without "|" is its own first field: "17|x" gives "17", "17" gives "17".
    return line.substr(0, line.find('|'));
}

// Loads the state file only on the first use of a point; after that the in-memory copy is
// authoritative, so edits to the file while the server runs are not seen.
Server::Delivered& Server::StateOf(const std::string& point)
{
    auto it = m_state.find(point);
    if (it != m_state.end())
        return it->second;
    Delivered& d = m_state[point];
    if (auto data = ReadFile(m_opt.root / "state" / (point + ".txt"))) {
        std::istringstream in(*data);
        std::string kind, id;
        // The file holds whitespace-separated pairs "otkaz ID" or "income ID"; pairs of any other
        // kind are skipped.
        while (in >> kind >> id) {
            if (kind == "otkaz")
                d.refusals.insert(id);
            else if (kind == "income")
                d.invoices.insert(id);
        }
    }
    return d;
}

// Rewrites the point's whole file from the in-memory sets, in set order.
void Server::SaveState(const std::string& point)
{
    const Delivered& d = StateOf(point);
    std::string text;
    for (const std::string& id : d.refusals)
        text += "otkaz " + id + "\n";
    for (const std::string& id : d.invoices)
        text += "income " + id + "\n";
    std::error_code ec;
    fs::create_directories(m_opt.root / "state", ec);
    const fs::path file = m_opt.root / "state" / (point + ".txt");
    // Writing to a temporary file and renaming it over the real one means a reader sees either the
    // old file or the complete new one; errors are swallowed through ec.
    const fs::path temp = m_opt.root / "state" / (point + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    fs::rename(temp, file, ec);
}

// The lines of data whose first field is not in done; the first fields sent
// are added to sent.
std::string Server::Undelivered(const std::string& data, const std::set<std::string>& done, std::set<std::string>& sent)
{
    // Line ends are kept as they are in data, and blank lines are dropped; for data
    // "7|a\r\n8|b\r\n" with done {7}, the result is "8|b\r\n" and 8 is added to sent.
    std::string out;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        end = end == std::string::npos ? data.size() : end + 1;
        const std::string line = data.substr(start, end - start);
        start = end;
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.pop_back();
        if (bare.empty())
            continue;
        const std::string id = FirstField(bare);
        // done is not updated inside the loop, so two lines with the same id are both sent.
        if (done.count(id))
            continue;
        sent.insert(id);
        out += line;
    }
    return out;
}

// Keys are lower-cased, values stay as they came, without percent-decoding; "V_Partner_ID=12&&x"
// gives (v_partner_id, 12) and (x, "").
std::vector<std::pair<std::string, std::string>> ParseQuery(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // Using <= lets the last pair after the final "&" be read; the empty pairs this produces are
    // skipped.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            out.emplace_back(Lower(pair.substr(0, eq)), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = amp + 1;
    }
    return out;
}

// Keys are matched without regard to letter case: the workstation's mixed
// case is checked in the request log, the server itself is lenient.
std::string Param(const std::vector<std::pair<std::string, std::string>>& q, const std::string& key)
{
    // With a repeated key the first value wins; a missing key gives an empty string.
    const std::string k = Lower(key);
    for (const auto& [n, v] : q)
        if (n == k)
            return v;
    return {};
}

// The "price list id" of a price file: field 8 of its last non-empty line.
std::string LastPriceListId(const std::string& data)
{
    // Trailing CR and LF are stripped first, so a final line end does not make the last line look
    // empty.
    std::size_t end = data.size();
    while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r'))
        --end;
    const std::size_t begin = data.rfind('\n', end == 0 ? 0 : end - 1);
    const std::string line =
        data.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
    std::size_t pos = 0;
    // Skips eight separators and returns the field after them: for "a|b|c|d|e|f|g|h|ID|x" that is
    // "ID"; fewer than eight gives an empty id.
    for (int i = 0; i < 8; ++i) {
        pos = line.find('|', pos);
        if (pos == std::string::npos)
            return {};
        ++pos;
    }
    return line.substr(pos, line.find('|', pos) - pos);
}

std::string Server::AnswerFile(const std::string& name, const std::string& partner) const
{
    // A point's own file is tried only for an all-digit id, so partner "123" reads price_123.txt
    // and then price.txt; with neither file the answer is empty.
    if (AllDigits(partner)) {
        if (auto data = ReadFile(m_opt.root / (name + "_" + partner + ".txt")))
            return *data;
    }
    if (auto data = ReadFile(m_opt.root / (name + ".txt")))
        return *data;
    return {};
}

bool Server::Authorized(const Request& rq) const
{
    // The header must match exactly, scheme case included, "Basic " plus Base64 of
    // "user:password".
    if (!m_opt.user && !m_opt.password)
        return true;
    const std::string expected = "Basic " + Base64(m_opt.user.value_or("") + ":" + m_opt.password.value_or(""));
    return rq.Header("authorization") == expected;
}

Response Server::Procedure(const std::string& proc, const std::string& query, const Request& rq)
{
    const auto q = ParseQuery(query);
    // Procedure names are matched regardless of letter case.
    const std::string p = Lower(proc);
    const fs::path orders = m_opt.root / "orders";
    Response ok;
    ok.body = "OK\r\n";

    if (p == "get_url_new_version") {
        Response r;
        std::string url = AnswerFile("url", Param(q, "v_partner_id"));
        if (url.empty())
            url = "none\r\n";
        std::string host = rq.Header("host");
        if (host.empty())
            host = m_opt.bind + ":" + std::to_string(m_listenPort);
        for (std::size_t at; (at = url.find("{SERVER}")) != std::string::npos;)
            url.replace(at, 8, "http://" + host);
        r.body = url;
        return r;
    }
    if (p == "get_price") {
        Response r;
        r.body = AnswerFile("price", Param(q, "v_partner_id"));
        // Nothing new for a workstation that already loaded this price list.
        const std::string id = LastPriceListId(r.body);
        // An equal id answers 200 with an empty body rather than an error status.
        if (!id.empty() && id == Param(q, "v_last_id"))
            r.body.clear();
        return r;
    }
    if (p == "getotkaz") {
        // A refusal goes out once: the workstation stores it under the
        // server's id and would refuse a second copy.
        const std::string point = PointKey(Param(q, "v_partner_id"));
        Delivered& d = StateOf(point);
        std::set<std::string> sent;
        Response r;
        r.body = Undelivered(AnswerFile("otkaz", Param(q, "v_partner_id")), d.refusals, sent);
        if (!sent.empty()) {
            // Refusals count as delivered as soon as they are sent and are saved to disk at once,
            // so neither a later request nor a restart sends them again.
            d.refusals.insert(sent.begin(), sent.end());
            SaveState(point);
        }
        return r;
    }
    if (p == "getincome") {
        // Invoices are sent again until the workstation confirms them.
        const std::string point = PointKey(Param(q, "v_partner_id"));
        Delivered& d = StateOf(point);
        // Only invoices from the latest GetIncome wait for confirmation; calling GetIncome twice
        // before GetIncomeComplete confirms only the second batch.
        d.invoicesSent.clear();
        Response r;
        r.body = Undelivered(AnswerFile("income", Param(q, "v_partner_id")), d.invoices, d.invoicesSent);
        return r;
    }
    if (p == "getincomecomplete") {
        const std::string point = PointKey(Param(q, "v_partner_id"));
        Delivered& d = StateOf(point);
        // Answers OK even when nothing is waiting, and writes the state file only when something
        // changes.
        if (!d.invoicesSent.empty()) {
            d.invoices.insert(d.invoicesSent.begin(), d.invoicesSent.end());
            d.invoicesSent.clear();
            SaveState(point);
        }
        return ok;
    }

    if (p == "deloldzakaz" || p == "getzakaz" || p == "zakazisuploadcomplete") {
        const std::string id = Param(q, "v_zakaz_id");
        // Only digits reach the order file names, and a missing id is refused.
        if (!AllDigits(id))
            return Status(400, "Bad Request");
        std::error_code ec;
        fs::create_directories(orders, ec);
        const fs::path part = orders / (id + ".part");
        const fs::path done = orders / (id + ".txt");
        if (p == "deloldzakaz") {
            fs::remove(part, ec);
            fs::remove(done, ec);
        } else if (p == "getzakaz") {
            // Stored as the order file line it came from: values as received.
            std::string line;
            bool first = true;
            // Nine fields in a fixed order, joined by "|"; a parameter that is absent leaves its
            // field empty.
            for (const char* key : {"v_zakaz_id", "v_z_date", "v_from_id", "v_provider", "v_item_code", "v_item_name",
                                    "v_z_count", "v_price", "v_order_comment"}) {
                line += (first ? "" : "|") + Param(q, key);
                first = false;
            }
            Append(part, line + "\r\n");
        } else {
            // The rename replaces any earlier .txt of the same id; with neither file present, an
            // empty .txt records an order of zero lines.
            if (fs::exists(part)) {
                fs::rename(part, done, ec);
                if (ec)
                    return Status(500, "Internal Server Error");
            } else if (!fs::exists(done)) {
                std::ofstream(done, std::ios::binary | std::ios::trunc);
            }
            long lines = 0;
            if (auto data = ReadFile(done))
                lines = long(std::count(data->begin(), data->end(), '\n'));
            std::cout << "order " << id << " received from point " << PointKey(Param(q, "v_from_id")) << ": " << lines
                      << " line(s) in " << done.string() << std::endl;
        }
        return ok;
    }
    // Unknown procedures under the prefix give 404, as unknown paths do in Handle.
    return Status(404, "Not Found");
}

Response Server::Handle(const Request& rq)
{
    // The delay applies to every request, before any other check.
    if (m_opt.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_opt.delayMs));
    // Comes before the method and credential checks, so every request is redirected to an address
    // that accepts no connections.
    if (m_opt.redirectAll) {
        Response r = Status(302, "Found");
        r.extraHeaders.push_back("Location: http://127.0.0.1:1/moved");
        r.body = "<html><body>moved</body></html>";
        r.contentType = "text/html";
        return r;
    }
    // HEAD also gets 405 here; Answer still leaves out the body for it.
    if (rq.method != "GET")
        return Status(405, "Method Not Allowed");

    std::string target = rq.target;
    // A request through a proxy names the whole address; route by its path.
    if (Lower(target.substr(0, 7)) == "http://") {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    const std::size_t qm = target.find('?');
    const std::string path = target.substr(0, qm);
    const std::string query = qm == std::string::npos ? "" : target.substr(qm + 1);

    // The update archive is fetched outside the exchange's credentials.
    if (path.rfind("/files/", 0) == 0) {
        const std::string name = path.substr(7);
        // Rejecting slashes, backslashes, "." and ".." keeps the name inside the files folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name == "." || name == "..")
            return Status(404, "Not Found");
        auto data = ReadFile(m_opt.root / "files" / name);
        // The extra check turns a directory name into 404 as well.
        if (!data || !fs::is_regular_file(m_opt.root / "files" / name))
            return Status(404, "Not Found");
        Response r;
        r.body = std::move(*data);
        r.contentType = "application/octet-stream";
        return r;
    }

    if (!Authorized(rq)) {
        Response r = Status(401, "Unauthorized");
        r.extraHeaders.push_back("WWW-Authenticate: Basic realm=\"zelvo\"");
        return r;
    }
    const std::string prefix = "/zelvo/zelvo.PK_zelvo.";
    // rfind with position 0 only tests whether the path starts with the prefix.
    if (path.rfind(prefix, 0) != 0)
        return Status(404, "Not Found");
    return Procedure(path.substr(prefix.size()), query, rq);
}

// Reads until a blank line ending in CRLF CRLF or in LF LF; any body bytes after it are thrown
// away.
bool ReadHead(int fd, std::string& head)
{
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        // The size is checked before each read, so a head may exceed 64 KiB by up to one buffer
        // before it is refused.
        if (head.size() > 64 * 1024)
            return false;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        head.append(buf, std::size_t(n));
    }
    std::size_t end = head.find("\r\n\r\n");
    // When CRLF CRLF is present it sets the end even if an LF LF appears earlier; the head keeps
    // its terminating blank line.
    end = end == std::string::npos ? head.find("\n\n") + 2 : end + 4;
    head.resize(end);
    return true;
}

// Fails only when the request line has fewer than two spaces; the method runs to the first space
// and the version follows the last, so "GET /a b HTTP/1.1" gives target "/a b".
bool Parse(const std::string& head, Request& rq)
{
    rq.head = head;
    std::size_t eol = head.find('\n');
    rq.requestLine = head.substr(0, eol);
    if (!rq.requestLine.empty() && rq.requestLine.back() == '\r')
        rq.requestLine.pop_back();
    const std::size_t s1 = rq.requestLine.find(' ');
    const std::size_t s2 = rq.requestLine.rfind(' ');
    if (s1 == std::string::npos || s2 == s1)
        return false;
    rq.method = rq.requestLine.substr(0, s1);
    rq.target = rq.requestLine.substr(s1 + 1, s2 - s1 - 1);
    rq.version = rq.requestLine.substr(s2 + 1);
    std::size_t pos = eol + 1;
    // Lines without a colon are skipped, and values lose only their leading spaces and tabs.
    while (pos < head.size()) {
        std::size_t next = head.find('\n', pos);
        if (next == std::string::npos)
            next = head.size();
        std::string line = head.substr(pos, next - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = next + 1;
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        rq.headers.emplace_back(Lower(line.substr(0, colon)), value);
    }
    return true;
}

// Gives up on the first error other than EINTR, or when send returns 0; the 10 s send timeout set
// in Run bounds each call.
void SendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        sent += std::size_t(n);
    }
}

// Stops at the first character outside the alphabet, so "=" padding ends the decoding; "YTpi"
// gives "a:b".
std::string Base64Decode(const std::string& in)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            break;
        // Bits collect six at a time, and a byte is emitted each time eight are available.
        value = value << 6 | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(value >> bits & 0xFF);
        }
    }
    return out;
}

// The request head for heads.log: an Authorization header keeps its scheme
// and user name, never the password. Empty credentials (":") hide nothing and
// stay as sent.
std::string WithoutSecrets(const Request& rq)
{
    std::string out;
    std::size_t pos = 0;
    const std::string& head = rq.head;
    while (pos < head.size()) {
        std::size_t next = head.find('\n', pos);
        next = next == std::string::npos ? head.size() : next + 1;
        std::string line = head.substr(pos, next - pos);
        pos = next;
        const std::size_t colon = line.find(':');
        const std::string name = colon == std::string::npos ? "" : Lower(line.substr(0, colon));
        // Any other header line, and the request line, is copied unchanged.
        if (name == "authorization" || name == "proxy-authorization") {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            value.erase(0, value.find_first_not_of(" \t"));
            if (Lower(value.substr(0, 6)) == "basic ") {
                const std::string credentials = Base64Decode(value.substr(6));
                // The user is the text before the first colon, so "Authorization: Basic YTpi" is
                // logged as Basic [user "a", password hidden].
                if (credentials == ":")
                    out += line;
                else
                    out += line.substr(0, colon) + ": Basic [user \"" + credentials.substr(0, credentials.find(':')) +
                           "\", password hidden]\r\n";
            } else {
                // A scheme other than Basic has its whole value hidden.
                out += line.substr(0, colon) + ": [hidden]\r\n";
            }
            continue;
        }
        out += line;
    }
    return out;
}

// Set only by OnSignal; read by the accept loop and by the stall wait.
volatile std::sig_atomic_t gStop = 0;

void Server::Answer(int fd, const Request& rq, bool parsed)
{
    // The counter advances before the failOn lookup, so unparsed requests use up numbers too.
    const long number = ++m_requestCounter;
    const auto fault = m_opt.failOn.find(number);
    const std::string failure = fault == m_opt.failOn.end() ? std::string() : fault->second;
    // Sending nothing lets Run close the connection, so the client sees it end without a response.
    if (failure == "drop") {
        std::cout << "request " << number << ": connection dropped on request" << std::endl;
        return;
    }
    if (failure == "stall") {
        std::cout << "request " << number << ": stalling " << m_opt.stallSeconds << " s" << std::endl;
        // Checking gStop every 100 ms lets SIGINT or SIGTERM cut a stall short; the default 120 s
        // means 1200 steps.
        for (int i = 0; i < m_opt.stallSeconds * 10 && !gStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    Response r;
    if (!failure.empty() && failure != "truncate") {
        // main admits only three-digit codes starting with 1 to 9, so stoi receives a valid number
        // here.
        r = Status(std::stoi(failure), "Failure On Request");
        std::cout << "request " << number << ": answered " << failure << " on request" << std::endl;
    } else {
        r = parsed ? Handle(rq) : Status(400, "Bad Request");
    }
    // A client that returns the cookie is not given a new one.
    if (rq.Header("cookie").find("ZSESSION=") == std::string::npos)
        r.extraHeaders.push_back("Set-Cookie: ZSESSION=" + std::to_string(++m_sessionCounter) + "; Path=/");
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const std::string& h : r.extraHeaders)
        out += h + "\r\n";
    out += "\r\n";
    if (rq.method != "HEAD") {
        if (failure == "truncate") {
            // The promised length stays; half the body (at least one byte
            // short) arrives before the connection closes.
            out += r.body.substr(0, r.body.empty() ? 0 : r.body.size() / 2);
            // An empty body has nothing to halve, so the header claims one byte that never comes;
            // a one-byte body sends none of its byte.
            if (r.body.empty())
                out.replace(out.find("Content-Length: 0"), 17, "Content-Length: 1");
            std::cout << "request " << number << ": body cut short on request" << std::endl;
        } else {
            out += r.body;
        }
    }
    SendAll(fd, out);
}

// Serves one connection at a time until a signal sets gStop; returns 1 on socket errors and 2 on a
// bad bind address.
int Server::Run()
{
    const int ls = socket(AF_INET, SOCK_STREAM, 0);
    if (ls < 0) {
        std::perror("socket");
        return 1;
    }
    int one = 1;
    // Lets a restarted server bind the port again while old connections still linger.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(m_opt.port));
    if (inet_pton(AF_INET, m_opt.bind.c_str(), &addr.sin_addr) != 1) {
        std::cerr << "bad --bind address: " << m_opt.bind << "\n";
        return 2;
    }
    if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 16) != 0) {
        std::perror("bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    // Reads back the bound port, which matters when --port 0 leaves the choice to the system.
    getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
    m_listenPort = ntohs(addr.sin_port);
    std::cout << "listening on " << m_opt.bind << ":" << m_listenPort << std::endl;

    while (!gStop) {
        const int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) {
            // sigaction is used without SA_RESTART, so a signal interrupts accept with EINTR and
            // the loop re-checks gStop.
            if (errno == EINTR)
                continue;
            std::perror("accept");
            continue;
        }
        // A client that stalls must not hold the only thread for long.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::string head;
        Request rq;
        // If the head cannot be read (timeout, 64 KiB exceeded, or closed), nothing is logged and
        // no answer is sent.
        if (ReadHead(fd, head)) {
            const bool parsed = Parse(head, rq);
            // Logged before the request is acted on, byte for byte, except the
            // password.
            Append(m_opt.log, rq.requestLine + "\n");
            Append(m_opt.headLog, parsed ? WithoutSecrets(rq) : rq.requestLine + "\r\n\r\n");
            Answer(fd, rq, parsed);
        }
        // Sends FIN first so the client receives the whole response before the socket closes.
        shutdown(fd, SHUT_WR);
        // Drain what the client may still send so the close does not reset.
        char sink[512];
        timeval shortWait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
        // The one-second receive timeout ends the drain when the client neither sends nor closes.
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        close(fd);
    }
    close(ls);
    return 0;
}

// Only sets the flag, as a signal handler must, without doing I/O.
void OnSignal(int)
{
    gStop = 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::optional<fs::path> log, headLog;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A missing value ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            // Digits only, so negative numbers and signs are refused.
            if (!AllDigits(v)) {
                std::cerr << a << " needs a whole number\n";
                std::exit(2);
            }
            return std::stoi(v);
        };
        if (a == "--root")
            o.root = value();
        else if (a == "--port")
            o.port = number();
        else if (a == "--bind")
            o.bind = value();
        else if (a == "--log")
            log = value();
        else if (a == "--head-log")
            headLog = value();
        else if (a == "--user")
            o.user = value();
        else if (a == "--password")
            o.password = value();
        else if (a == "--redirect-all")
            o.redirectAll = true;
        else if (a == "--delay-ms")
            o.delayMs = number();
        else if (a == "--generate-demo")
            o.generateDemo = number();
        else if (a == "--stall-seconds")
            o.stallSeconds = number();
        else if (a == "--fail-on") {
            const std::string v = value();
            const std::size_t colon = v.find(':');
            const std::string n = v.substr(0, colon);
            const std::string what = colon == std::string::npos ? "" : v.substr(colon + 1);
            // A status must be three digits starting 1 to 9; "3:503" or "5:drop" pass, "3:42" does
            // not.
            const bool status = what.size() == 3 && AllDigits(what) && what[0] >= '1';
            if (!AllDigits(n) || !(status || what == "drop" || what == "truncate" || what == "stall")) {
                std::cerr << "--fail-on needs N:STATUS, N:drop, N:truncate or N:stall\n";
                return 2;
            }
            // Repeating the same request number keeps the last failure given.
            o.failOn[std::stol(n)] = what;
        } else if (a == "--help" || a == "-h") {
            Usage(std::cout);
            return 0;
        } else {
            std::cerr << "unknown option " << a << "\n";
            Usage(std::cerr);
            return 2;
        }
    }
    // Ports have 16 bits; AllDigits has already ruled out negatives.
    if (o.port > 65535) {
        std::cerr << "--port out of range\n";
        return 2;
    }
    try {
        // Demo files are written and the program exits before any folder is created or the server
        // starts.
        if (o.generateDemo >= 0) {
            GenerateDemo(o.root, o.generateDemo);
            std::cout << "demo files written to " << o.root.string() << std::endl;
            return 0;
        }
        fs::create_directories(o.root);
        fs::create_directories(o.root / "orders");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // Default logs live under root, so both are created when first written.
    o.log = log.value_or(o.root / "requests.log");
    o.headLog = headLog.value_or(o.root / "heads.log");

    // sa_flags stays zero, so no SA_RESTART, which is what lets a signal break a blocking accept.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Ignoring SIGPIPE adds a guard beside MSG_NOSIGNAL for writes to closed sockets.
    std::signal(SIGPIPE, SIG_IGN);
    return Server(o).Run();
}
