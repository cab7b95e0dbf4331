// The threaded walker's parts that decide alone, without threads: the
// order in which directories are written, the work order kept in it, the
// order of the queues, and the look-ahead's bound.
#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/walker/job_queues.h"
#include "platform/posix/walker/walk_owner.h"

namespace voskarin::posix {
namespace {

// The start with two subdirectories, a (with a0 and a1) and b (with b0).
struct small_tree {
    directory_node start, a, b, a0, a1, b0;

    small_tree() {
        place(a, start, 0);
        place(b, start, 1);
        place(a0, a, 0);
        place(a1, a, 1);
        place(b0, b, 0);
    }
    static void place(directory_node& node, directory_node& parent, size_t index) {
        node.parent = &parent;
        node.index = index;
        node.depth = parent.depth + 1;
    }
};

TEST(walker_parts_test, written_before_puts_a_subtree_before_what_follows_it) {
    small_tree tree;
    struct written_case {
        const directory_node* first;
        const directory_node* then;
        bool before;
    };
    const written_case cases[] = {
        {&tree.a, &tree.b, true},       {&tree.b, &tree.a, false},   {&tree.a0, &tree.a1, true},
        {&tree.a1, &tree.a0, false},    {&tree.a0, &tree.a, true},   {&tree.a, &tree.a0, false},
        {&tree.a1, &tree.b, true},      {&tree.b0, &tree.a1, false}, {&tree.a, &tree.start, true},
        {&tree.start, &tree.b0, false}, {&tree.b, &tree.b, false},   {&tree.a1, &tree.start, true},
    };
    for (const written_case& each : cases) {
        EXPECT_EQ(written_before(*each.first, *each.then), each.before)
            << "depths " << each.first->depth << " and " << each.then->depth << ", indexes " << each.first->index
            << " and " << each.then->index;
    }
}

TEST(walker_parts_test, the_work_order_keeps_the_first_to_write_on_top) {
    small_tree tree;
    work_order stack;
    for (directory_node* node : {&tree.b, &tree.start, &tree.a0, &tree.a}) ASSERT_TRUE(stack.add(*node));
    const std::vector<directory_node*> from_the_bottom(stack.begin(), stack.end());
    EXPECT_EQ(from_the_bottom, (std::vector<directory_node*>{&tree.start, &tree.b, &tree.a, &tree.a0}));
    EXPECT_EQ(&stack.top(), &tree.a0);
    stack.leave(tree.b);
    stack.leave(tree.a0);
    EXPECT_EQ(&stack.top(), &tree.a);
    stack.leave(tree.a);
    stack.leave(tree.start);
    EXPECT_TRUE(stack.empty());
}

// Tasks leave each queue in the exact order they were added, one taken
// out of the middle too.
TEST(walker_parts_test, a_queue_gives_its_tasks_in_the_order_they_were_added) {
    directory_task tasks[4];
    task_fifo fifo;
    for (directory_task& task : tasks) fifo.push(task);
    EXPECT_EQ(fifo.size(), 4u);
    EXPECT_TRUE(fifo.remove(tasks[2]));
    EXPECT_FALSE(fifo.remove(tasks[2]));
    EXPECT_EQ(fifo.pop(), &tasks[0]);
    fifo.push(tasks[2]);
    EXPECT_EQ(fifo.pop(), &tasks[1]);
    EXPECT_EQ(fifo.pop(), &tasks[3]);
    EXPECT_EQ(fifo.pop(), &tasks[2]);
    EXPECT_EQ(fifo.pop(), nullptr);
    EXPECT_TRUE(fifo.empty());
}

// No job is handed out once the directories ahead of the writer, or the
// bytes of lines held, reach their bound; one written lets one more out.
TEST(walker_parts_test, jobs_are_handed_out_only_within_the_look_ahead) {
    struct bound_case {
        const char* what;
        look_ahead bound;
        walk_counts full;
    };
    const bound_case cases[] = {
        {"directories", {4, 1 << 20}, {4, 0, 0}},
        {"held bytes", {100, 400}, {3, 400, 0}},
    };
    for (const bound_case& each : cases) {
        SCOPED_TRACE(each.what);
        walk_counts counts = each.full;
        EXPECT_FALSE(may_hand_out(counts, each.bound));
        if (counts.ahead == each.bound.directories) --counts.ahead;
        if (counts.held_bytes == each.bound.held_bytes) counts.held_bytes -= 100;
        EXPECT_TRUE(may_hand_out(counts, each.bound));
    }
    EXPECT_TRUE(may_hand_out({}, look_ahead{}));
}

// The owner's queues with one worker's side played here: jobs go in a
// batch and are taken in its order, a job no worker took is taken back,
// the queue takes no more than its room, a result comes back whole, and
// once stopping it takes nothing and no one waits.
TEST(walker_parts_test, the_queues_keep_their_order_and_room_and_stop_waiting_once_stopped) {
    directory_task tasks[3];
    job_queues queues(2);
    EXPECT_EQ(queues.room(), 2u);
    task_fifo batch;
    batch.push(tasks[0]);
    batch.push(tasks[1]);
    queues.offer(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(queues.room(), 0u);
    EXPECT_TRUE(queues.take_back(tasks[1]));
    EXPECT_FALSE(queues.take_back(tasks[1]));
    EXPECT_EQ(queues.next_job(nullptr), &tasks[0]);
    task_fifo back;
    queues.take_results(back);
    EXPECT_TRUE(back.empty());
    batch.push(tasks[2]);
    queues.offer(batch);
    EXPECT_EQ(queues.next_job(&tasks[0]), &tasks[2]) << "the worker hands back and takes the next at once";
    queues.wait_for(&tasks[0]);
    queues.take_results(back);
    EXPECT_EQ(back.pop(), &tasks[0]);
    EXPECT_TRUE(tasks[0].back);
    queues.stop();
    batch.push(tasks[1]);
    queues.offer(batch);
    EXPECT_EQ(batch.pop(), &tasks[1]) << "stopping, nothing is queued";
    EXPECT_EQ(queues.next_job(nullptr), nullptr) << "stopping, no worker waits for a job";
    EXPECT_EQ(queues.take_back_first(), nullptr);
}

}  // namespace
}  // namespace voskarin::posix
