#pragma once

// A channel that carries at most one message from a background job to the UI
// thread. The receiver polls without waiting; it can also tell a job that ended
// without sending (cancelled) from one still running, so nothing waits forever.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

template <class T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};

template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) = delete;
    OneShotSender(const OneShotSender&) = delete;
    ~OneShotSender() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->changed.notify_all();
    }

    // Returns false, dropping the message, when nobody listens any more.
    bool send(T message) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive || state_->value) return false;
            state_->value.emplace(std::move(message));
        }
        state_->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<OneShotState<T>> state_;
};

enum class PollState { Pending, Ready, Closed };

template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    OneShotReceiver(const OneShotReceiver&) = delete;
    ~OneShotReceiver() { release(); }

    // Never blocks. Ready moves the message into `out`; Closed means the sender
    // is gone without sending and nothing will ever arrive.
    PollState try_receive(std::optional<T>& out) {
        std::lock_guard lock(state_->mutex);
        if (state_->value) {
            out = std::move(state_->value);
            state_->value.reset();
            return PollState::Ready;
        }
        return state_->sender_alive ? PollState::Pending : PollState::Closed;
    }

    // Blocks until a message is there or the sender is gone. For tools and tests;
    // the UI thread only ever polls.
    void wait() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->value || !state_->sender_alive; });
    }

private:
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        // A message nobody will read goes now rather than when the sender ends.
        state_->value.reset();
    }

    std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
    auto state = std::make_shared<OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}
