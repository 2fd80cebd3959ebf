#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>

namespace lumaret::test {

// Exchanges two entries again and again on a thread of its own (renameat2 with RENAME_EXCHANGE),
// each arrangement held for at least `hold`: the race partner of code that walks a folder while
// someone swaps a folder of it for a link. stop(), or the end of the scope, waits for the thread
// and puts both entries back where they were found.
class NameExchange final {
public:
    NameExchange(const QString &a, const QString &b,
                 std::chrono::microseconds hold = std::chrono::microseconds(0))
        : _a(QFile::encodeName(a)), _b(QFile::encodeName(b))
    {
        _thread = std::thread([this, hold] {
            while (!_stop.load()) {
                if (exchange())
                    ++_swaps;
                if (hold.count() > 0)
                    std::this_thread::sleep_for(hold);
            }
        });
    }
    ~NameExchange() { stop(); }
    NameExchange(const NameExchange &) = delete;
    NameExchange &operator=(const NameExchange &) = delete;

    // Exchanges made so far.
    int swaps() const { return _swaps.load(); }
    void stop()
    {
        if (!_thread.joinable())
            return;
        _stop = true;
        _thread.join();
        if (_swaps.load() % 2 != 0)
            exchange();
    }

private:
    bool exchange() const
    {
        return ::renameat2(AT_FDCWD, _a.constData(), AT_FDCWD, _b.constData(), RENAME_EXCHANGE) == 0;
    }

    const QByteArray _a;
    const QByteArray _b;
    std::atomic<bool> _stop = false;
    std::atomic<int> _swaps = 0;
    std::thread _thread;
};

}  // namespace lumaret::test
