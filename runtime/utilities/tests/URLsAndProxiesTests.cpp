#include "runtime/utilities/URLsAndProxies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
struct EnvScope
{
    EnvScope(const char* name, const char* value) : m_Name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_Old = old;
            m_Had = true;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }
    const char* m_Name;
    std::string m_Old;
    bool m_Had = false;
};
} // namespace

TEST(Proxies, TheEnvironmentsProxyForTheSchemeWithItsPortAndCredentials)
{
    EnvScope noProxy("no_proxy", "internal.example, .corp");
    EnvScope noProxyUpper("NO_PROXY", nullptr);
    EnvScope all("all_proxy", nullptr);
    EnvScope allUpper("ALL_PROXY", nullptr);
    EnvScope httpsUpper("HTTPS_PROXY", nullptr);
    const struct
    {
        const char* http;
        const char* https;
        const char* url;
        bool found;
        const char* proxy;
        const char* credentials;
    } cases[] = {
        {"http://proxy.example:3128", nullptr, "http://site.example/a", true, "proxy.example:3128", ""},
        {"http://proxy.example", nullptr, "http://site.example/a", false, "", ""},
        {"http://user@proxy.example:8080/", nullptr, "http://site.example/", true, "proxy.example:8080", "user:"},
        {nullptr, "https://u:secret@p.example:443", "https://site.example/", true, "p.example:443", "u:secret"},
        {"http://proxy.example:3128", nullptr, "https://site.example/", false, "", ""},
        {"http://proxy.example:3128", nullptr, "http://internal.example/", false, "", ""},
        {"http://proxy.example:3128", nullptr, "http://build.corp:81/", false, "", ""},
        {"http://proxy.example:99999", nullptr, "http://site.example/", false, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        EnvScope http("http_proxy", c.http);
        EnvScope https("https_proxy", c.https);
        core::string proxy = "stale";
        core::string credentials = "stale";
        EXPECT_EQ(GetProxyForURL(c.url, proxy, credentials), c.found);
        EXPECT_EQ(proxy, core::string(c.proxy));
        EXPECT_EQ(credentials, core::string(c.credentials));
    }
}

// The desktop opener is a script on PATH that records its arguments, one per line.
TEST(OpenWithDefaultApp, PassesTheResolvedPathOrTheURLAsOneArgumentWithoutAShell)
{
    char pattern[] = "/tmp/plenx-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path record = dir / "args.txt";
    const fs::path opener = dir / "xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "partial").string()
               << "\"\nmv \"" << (dir / "partial").string() << "\" \"" << record.string() << "\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const fs::path target = dir / "a file; touch injected $(touch injected2).log";
    std::ofstream(target) << "x";
    const fs::path link = dir / "link.log";
    fs::create_symlink(target, link);

    auto openAndRead = [&](const std::string& what) {
        fs::remove(record);
        const char* oldPath = std::getenv("PATH");
        const std::string savedPath = oldPath != nullptr ? oldPath : "";
        setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
        EXPECT_TRUE(OpenWithDefaultApp(what.c_str()));
        setenv("PATH", savedPath.c_str(), 1);
        for (int i = 0; i < 400 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(openAndRead(link.string()), target.string() + "\n"); // the link resolved, one argument
    EXPECT_EQ(openAndRead("https://example.com/a b"), "https://example.com/a b\n");
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists("injected2"));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    fs::remove_all(dir);

    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(OpenWithDefaultApp("/tmp")) << "no opener";
    setenv("PATH", savedPath.c_str(), 1);
}
