// A step that may block (a port's checks, a name lookup and a connect) run
// on a thread of its own, so that the thread that asked goes on serving; its
// result comes back to that thread through the receiver's event queue. Plain
// std::thread: no thread pool is needed for one open at a time.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace adc::serial {

template <typename Result> class BackgroundStep {
public:
    // Frees what a result holds (a descriptor, a handle) when nobody takes it.
    using Discard = std::function<void(Result&)>;

    // The receiver must outlive this object (a member of it does).
    explicit BackgroundStep(QObject* receiver) : receiver_(receiver) {}
    ~BackgroundStep() { cancel(); }
    BackgroundStep(const BackgroundStep&) = delete;
    BackgroundStep& operator=(const BackgroundStep&) = delete;

    bool running() const { return static_cast<bool>(shared_); }

    // Runs `work` elsewhere and `then` with its result on the receiver's
    // thread, never inside this call. False when no thread could be had.
    bool start(std::function<Result()> work, std::function<void(Result)> then, Discard discard) {
        cancel();
        auto shared = std::make_shared<Shared>();
        try {
            std::thread([shared, receiver = receiver_, self = this, work = std::move(work),
                         then = std::move(then), discard = std::move(discard)] {
                auto held = std::make_shared<Held>(work(), discard);
                const std::lock_guard lock(shared->mutex);
                if (shared->cancelled) {
                    return; // `held` frees the result
                }
                // Posted under the lock: while it is held the receiver, whose
                // destruction cancels first, is alive. A post Qt drops with
                // its receiver frees the result all the same.
                QMetaObject::invokeMethod(
                    receiver,
                    [shared, self, then, held] {
                        if (shared->cancelled) {
                            return;
                        }
                        self->shared_.reset();
                        held->taken = true;
                        then(std::move(held->value));
                    },
                    Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        shared_ = std::move(shared);
        return true;
    }

    // Gives up on the step under way: its `then` never runs.
    void cancel() {
        if (shared_) {
            const std::lock_guard lock(shared_->mutex);
            shared_->cancelled = true;
        }
        shared_.reset();
    }

private:
    struct Shared {
        std::mutex mutex;
        bool cancelled = false;
    };
    struct Held {
        Held(Result v, Discard d) : value(std::move(v)), discard(std::move(d)) {}
        ~Held() {
            if (!taken && discard) {
                discard(value);
            }
        }
        Result value;
        Discard discard;
        bool taken = false;
    };

    QObject* receiver_;
    std::shared_ptr<Shared> shared_;
};

} // namespace adc::serial
