#pragma once
// Reaching outside the engine: opening a URL or a file with the desktop's default
// application, and the proxy that applies to a URL. The desktop's opener gets the target
// as one argument, never through a shell. Proxies come from the environment's
// "http_proxy", "https_proxy" and "all_proxy" (and their upper-case forms), minus the hosts
// of "no_proxy"; the credentials found there are handed to the caller only and never
// logged. OpenURL and OpenWithDefaultApp on the main thread; GetProxyForURL on any thread.

#include "runtime/containers/String.h"

void OpenURL(const core::string& url);
// True when the desktop's opener could be started.
bool OpenWithDefaultApp(const core::string& path);
bool GetProxyForURL(const core::string& url, core::string& proxy, core::string& credentials);
