// The headless port's message hook: prints like the desktop program and
// keeps the texts for tests.
#include "port/headless/kv_headless.h"
#include "port/hostport.h"

#include <cstdio>

std::vector<std::string> tav_headless_messages;
bool tav_headless_quiet = false;

void TavMessage(int, int, const char* text)
{
    if (!text)
        text = "";
    if (!tav_headless_quiet)
        printf("%s\n", text);
    if (tav_headless_messages.size() >= 4096)
        tav_headless_messages.erase(tav_headless_messages.begin(), tav_headless_messages.begin() + 1024);
    tav_headless_messages.emplace_back(text);
}
