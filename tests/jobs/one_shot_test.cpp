#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "jobs/job.h"
#include "jobs/one_shot.h"

namespace {

// A message that owns memory and tells when it is gone: a channel that kept
// or leaked it would keep `alive` from expiring (and ASan would report it).
struct Message {
    std::shared_ptr<std::string> body;
};

Message message(std::weak_ptr<std::string>& alive, std::string text) {
    auto body = std::make_shared<std::string>(std::move(text));
    alive = body;
    return Message{std::move(body)};
}

TEST(OneShot, SendAfterTheReceiverIsGoneDropsTheMessageAtOnce) {
    auto [sender, receiver] = make_one_shot<Message>();
    { auto gone = std::move(receiver); }
    std::weak_ptr<std::string> alive;
    EXPECT_FALSE(sender.send(message(alive, "late")));
    EXPECT_TRUE(alive.expired());  // not held until the sender ends
}

TEST(OneShot, AnUnreadMessageGoesWithTheReceiver) {
    auto [sender, receiver] = make_one_shot<Message>();
    std::weak_ptr<std::string> alive;
    ASSERT_TRUE(sender.send(message(alive, "unread")));
    EXPECT_FALSE(alive.expired());
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(alive.expired());  // the sender, still alive, does not keep it
    std::weak_ptr<std::string> second;
    EXPECT_FALSE(sender.send(message(second, "again")));
    EXPECT_TRUE(second.expired());
}

// A receiver assigned over another lets the first channel go: its sender
// learns nobody listens.
TEST(OneShot, ReplacingAReceiverClosesItsChannel) {
    auto [old_sender, receiver] = make_one_shot<Message>();
    auto [new_sender, new_receiver] = make_one_shot<Message>();
    receiver = std::move(new_receiver);
    std::weak_ptr<std::string> alive;
    EXPECT_FALSE(old_sender.send(message(alive, "to nobody")));
    EXPECT_TRUE(alive.expired());
    ASSERT_TRUE(new_sender.send(message(alive, "news")));
    std::optional<Message> got;
    EXPECT_EQ(receiver.try_receive(got), PollState::Ready);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got->body, "news");
}

TEST(OneShot, PollingStates) {
    auto [sender, receiver] = make_one_shot<Message>();
    std::optional<Message> got;
    EXPECT_EQ(receiver.try_receive(got), PollState::Pending);
    EXPECT_FALSE(got);
    std::weak_ptr<std::string> first, second;
    ASSERT_TRUE(sender.send(message(first, "one")));
    EXPECT_FALSE(sender.send(message(second, "two")));  // one message only
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(receiver.try_receive(got), PollState::Ready);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got->body, "one");
    // Taken: while the sender lives the channel is pending again, then closed.
    std::optional<Message> again;
    EXPECT_EQ(receiver.try_receive(again), PollState::Pending);
    EXPECT_FALSE(again);
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.try_receive(again), PollState::Closed);
    EXPECT_FALSE(again);
}

TEST(OneShot, SenderGoneWithoutSendingEndsTheWait) {
    auto [sender, receiver] = make_one_shot<Message>();
    std::thread job([s = std::move(sender)]() mutable { auto gone = std::move(s); });
    receiver.wait();
    job.join();
    std::optional<Message> got;
    EXPECT_EQ(receiver.try_receive(got), PollState::Closed);
    EXPECT_FALSE(got);
}

TEST(OneShot, WaitReturnsWithTheMessageFromAnotherThread) {
    auto [sender, receiver] = make_one_shot<Message>();
    // The sender stays alive past the wait, so only the message can end it.
    std::promise<void> waited;
    std::thread job([&, s = std::move(sender)]() mutable {
        std::weak_ptr<std::string> alive;
        EXPECT_TRUE(s.send(message(alive, "done")));
        waited.get_future().wait();
    });
    receiver.wait();
    std::optional<Message> got;
    EXPECT_EQ(receiver.try_receive(got), PollState::Ready);
    waited.set_value();
    job.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got->body, "done");
}

// The job outlives the receiver: its send fails and everything is freed
// when it ends.
TEST(OneShot, ReceiverDroppedWhileTheJobRuns) {
    auto [sender, receiver] = make_one_shot<Message>();
    std::promise<void> dropped;
    std::weak_ptr<std::string> alive;
    bool sent = true;
    std::thread job([&, s = std::move(sender)]() mutable {
        dropped.get_future().wait();
        sent = s.send(message(alive, "result"));
    });
    { auto gone = std::move(receiver); }
    dropped.set_value();
    job.join();
    EXPECT_FALSE(sent);
    EXPECT_TRUE(alive.expired());
}

// Work that throws (runs out of memory) ends its job like one cancelled:
// the channel closes without a message, and the program goes on.
TEST(Job, WorkThatThrowsEndsWithoutAResult) {
    auto job = start_job<int>("", [](JobProgress&) -> std::optional<int> { throw std::bad_alloc(); });
    job.receiver.wait();
    std::optional<int> got;
    EXPECT_EQ(job.receiver.try_receive(got), PollState::Closed);
    EXPECT_FALSE(got);
}

}  // namespace
