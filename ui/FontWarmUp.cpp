/*
 * Runs one font family query on a worker thread, with the joinable thread itself marking that it
 * was started.
 */
#include "ui/FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>

void CFontWarmUp::Start() {
    if (m_thread.joinable()) return;
    m_thread = std::thread([] { (void)QFontDatabase::families(); });
}

CFontWarmUp::~CFontWarmUp() {
    // Destroying a std::thread that is still joinable would end the program through
    // std::terminate.
    if (m_thread.joinable()) m_thread.join();
}
