/*
 * Launches the desktop opener for URLs and files, and works out the proxy and credentials for a
 * URL from environment variables. StartOpener does the launching for both open calls and reports
 * through a pipe whether the exec happened. GetProxyForURL picks the variable by the URL's scheme
 * and returns nothing for hosts listed in no_proxy, using HostOfURL and HostExcluded. Otherwise it
 * splits the setting into user, password, host and port, and IsAsciiText screens each text part
 * before it is returned.
 */
#include "runtime/utilities/URLsAndProxies.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Starts the desktop's opener on the target. Forks twice so the opener is adopted by init
// and never left as a zombie of ours; only async-signal-safe calls run between fork and
// exec.
bool StartOpener(const char* target)
{
    char program[] = "xdg-open";
    char* const argv[] = {program, const_cast<char*>(target), nullptr};
    int ends[2];
    // The pipe carries one byte from the grandchild only when its exec fails. Its write end is
    // close-on-exec, so after a successful exec the reader sees end of file.
    if (pipe(ends) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
    {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0)
    {
        close(ends[0]);
        const pid_t opener = fork();
        if (opener == 0)
        {
            fcntl(ends[1], F_SETFD, FD_CLOEXEC);
            execvp(program, argv);
            const char failed = 1;
            (void)!write(ends[1], &failed, 1);
            _exit(127);
        }
        // The intermediate child exits at once, with 1 when the second fork failed, and its exit
        // status is what the parent checks.
        _exit(opener < 0 ? 1 : 0);
    }
    close(ends[1]);
    int status = 0;
    // Reaps the intermediate child, retrying when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The exec closes the pipe on success; a byte means the opener could not start.
    char failed = 0;
    ssize_t got = 0;
    // Returns once the grandchild has either exec'd or written its failure byte: got is 0 at end
    // of file and 1 when the byte arrived.
    while ((got = read(ends[0], &failed, 1)) < 0 && errno == EINTR)
    {
    }
    close(ends[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* Environment(const char* lower, const char* upper)
{
    // The lower-case name wins; an unset or empty one falls back to the upper-case name, and an
    // empty result counts as unset.
    const char* value = std::getenv(lower);
    if (value == nullptr || *value == 0)
        value = std::getenv(upper);
    return value != nullptr && *value != 0 ? value : nullptr;
}

std::string HostOfURL(const std::string& url)
{
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

bool HostExcluded(const std::string& host)
{
    const char* list = Environment("no_proxy", "NO_PROXY");
    if (list == nullptr || host.empty())
        return false;
    std::string entries(list);
    std::size_t pos = 0;
    // Each comma-separated entry is trimmed of spaces and loses a leading dot. The host then
    // matches on equality or as a subdomain, so ".example.com" excludes "a.example.com" and
    // "example.com" but not "badexample.com", whose character before the suffix is not a dot. The
    // comparison is case-sensitive.
    while (pos <= entries.size())
    {
        std::size_t comma = entries.find(',', pos);
        std::string entry = entries.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        if (entry == "*")
            return true;
        if (!entry.empty() && entry[0] == '.')
            entry.erase(0, 1);
        if (!entry.empty() && (host == entry || (host.size() > entry.size() &&
                                                 host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
                                                 host[host.size() - entry.size() - 1] == '.')))
            return true;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return false;
}

bool IsAsciiText(const std::string& text)
{
    // Accepts 1 to 255 bytes from 0x20 to 0x7E; the length cap keeps host, colon and five-digit
    // port within the 300-byte buffer of GetProxyForURL.
    if (text.empty() || text.size() > 255)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}
} // namespace

void OpenURL(const core::string& url)
{
    StartOpener(url.c_str());
}

bool OpenWithDefaultApp(const core::string& path)
{
    const char* text = path.c_str();
    if (StartsWith(text, "http://") || StartsWith(text, "https://"))
        return StartOpener(text);
    // Made absolute with its symbolic links resolved; a path that does not exist is passed
    // on as it is, for the opener to report.
    char resolved[PATH_MAX];
    return StartOpener(realpath(text, resolved) != nullptr ? resolved : text);
}

bool GetProxyForURL(const core::string& url, core::string& proxy, core::string& credentials)
{
    proxy.clear();
    credentials.clear();
    const std::string target(url.c_str());
    const char* setting = nullptr;
    if (StartsWith(target.c_str(), "https://"))
        setting = Environment("https_proxy", "HTTPS_PROXY");
    else if (StartsWith(target.c_str(), "http://"))
        setting = std::getenv("http_proxy"); // the upper-case form is not trusted for plain HTTP (CGI)
    if (setting == nullptr || *setting == 0)
        setting = Environment("all_proxy", "ALL_PROXY");
    if (setting == nullptr || HostExcluded(HostOfURL(target)))
        return false;

    std::string entry(setting);
    const std::size_t scheme = entry.find("://");
    if (scheme != std::string::npos)
        entry = entry.substr(scheme + 3);
    entry = entry.substr(0, entry.find('/'));
    std::string user;
    std::string password;
    bool hasPassword = false;
    const std::size_t at = entry.rfind('@');
    if (at != std::string::npos)
    {
        const std::string userInfo = entry.substr(0, at);
        entry = entry.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        user = userInfo.substr(0, colon);
        if (colon != std::string::npos)
        {
            password = userInfo.substr(colon + 1);
            hasPassword = !password.empty();
        }
    }
    const std::size_t colon = entry.rfind(':');
    // The port follows the last ':'; a ']' after that colon means the colon lies inside a
    // bracketed IPv6 address.
    if (colon == std::string::npos || entry.find(']', colon) != std::string::npos)
        return false; // a proxy without a port is not used
    const std::string host = entry.substr(0, colon);
    const std::string portText = entry.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    // strtol must consume the whole port text, and the value must lie in 1 to 65535.
    if (portText.empty() || *end != 0 || port <= 0 || port > 65535 || !IsAsciiText(host))
        return false;
    char formatted[300];
    std::snprintf(formatted, sizeof(formatted), "%s:%d", host.c_str(), static_cast<int>(port));
    proxy = formatted;
    // A user without a password gives "user:". An empty or non-printable user gives no credentials
    // at all, and a non-printable password falls back to "user:".
    if (IsAsciiText(user))
    {
        credentials = (user + ":").c_str();
        if (hasPassword && IsAsciiText(password))
            credentials = (user + ":" + password).c_str();
    }
    return !proxy.empty();
}
