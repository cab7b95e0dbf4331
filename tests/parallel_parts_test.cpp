// The parallel sweep's parts that decide alone, without threads: the
// order in which directories are written, the work stack kept in it, and
// the look-ahead gate's bound.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/parallel/directory_node.h"
#include "platform/posix/parallel/look_ahead_gate.h"
#include "platform/posix/parallel/work_stack.h"

namespace voskarin::posix {
namespace {

// The start with two subdirectories, a (with a0 and a1) and b (with b0).
struct small_tree {
    // The nodes point at one another inside this object, so a copy of the tree would still point
    // into the original.
    directory_node start, a, b, a0, a1, b0;

    small_tree() {
        // Parents are placed before their children, because a node's depth is taken from its
        // parent's: a must have its depth before a0 and a1 are placed.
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

// The order expected is a0, a1, a, b0, b, start: subdirectories by index, then the directory that
// holds them. Nodes of different depth compare by the branches they lie in, so a1 comes before b.
// No node comes before itself.
TEST(parallel_parts_test, written_before_puts_a_subtree_before_what_follows_it) {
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
        // Nodes carry no names, so a failure tells them apart by depth and index.
        EXPECT_EQ(written_before(*each.first, *each.then), each.before)
            << "depths " << each.first->depth << " and " << each.then->depth << ", indexes " << each.first->index
            << " and " << each.then->index;
    }
}

TEST(parallel_parts_test, the_work_stack_keeps_the_first_to_write_on_top) {
    small_tree tree;
    work_stack stack;
    // Pushed out of order on purpose: each push must find its place. From the bottom the stack
    // then runs against the order of writing, start, b, a, a0, so that the next to write is on
    // top.
    for (directory_node* node : {&tree.b, &tree.start, &tree.a0, &tree.a})
        ASSERT_TRUE(stack.push_in_write_order(*node));
    const std::vector<directory_node*> from_the_bottom(stack.begin(), stack.end());
    EXPECT_EQ(from_the_bottom, (std::vector<directory_node*>{&tree.start, &tree.b, &tree.a, &tree.a0}));
    EXPECT_EQ(&stack.top(), &tree.a0);
    // A directory may leave from the middle: b goes while a and a0 still lie above it, and the
    // order of the others stays.
    stack.leave(tree.b);
    stack.leave(tree.a0);
    EXPECT_EQ(&stack.top(), &tree.a);
    stack.leave(tree.a);
    stack.leave(tree.start);
    EXPECT_TRUE(stack.empty());
}

// A gate over a stack whose top holds a descriptor, so only the bound
// decides whether a directory may be taken.
struct gate_fixture {
    small_tree tree;
    // Must be declared before the gate, whose constructor is handed this stack; members are built
    // in the order they are declared.
    work_stack stack;
    look_ahead_gate gate;

    gate_fixture(look_ahead bound, size_t descriptors) : gate(stack, bound, descriptors) {
        tree.start.level.fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        stack.push_in_write_order(tree.start);
        // Counts the descriptor opened for the start, so a gate begins with one held before any
        // directory is taken.
        gate.start_held();
    }
};

TEST(parallel_parts_test, the_gate_holds_workers_back_at_each_bound_until_enough_is_written) {
    struct bound_case {
        const char* what;
        look_ahead bound;
        size_t descriptors;
        size_t taken_to_fill;
        size_t bytes_each;
    };
    // Each directory taken counts one ahead and one descriptor more.
    const bound_case cases[] = {
        {"directories", {4, 1 << 20}, 100, 4, 0},
        {"held bytes", {100, 400}, 100, 4, 100},
        {"descriptors", {100, 1 << 20}, 5, 4, 0},
    };
    for (const bound_case& each : cases) {
        SCOPED_TRACE(each.what);
        gate_fixture fixture(each.bound, each.descriptors);
        look_ahead_gate& gate = fixture.gate;
        for (size_t taken = 0; taken < each.taken_to_fill; ++taken) {
            // Asked before each step, the fourth included, so the bound can be reached exactly and
            // not merely approached.
            EXPECT_TRUE(gate.may_take_more());
            gate.taken();
            gate.swept();
            gate.lines_held(each.bytes_each);
        }
        EXPECT_FALSE(gate.may_take_more());
        // With the start's descriptor on top of the stack, the gate makes no exception to its
        // bound, and both answers agree.
        EXPECT_FALSE(gate.has_room());
        // One written, one descriptor closed: room again, but a held-back
        // worker is woken only at three quarters.
        gate.written(each.bytes_each, true);
        gate.descriptor_unpinned();
        EXPECT_TRUE(gate.may_take_more());
        // With one of four written, three directories or 300 of 400 bytes remain, which is just
        // low enough to wake a worker.
        EXPECT_TRUE(gate.free_enough_to_wake());
        // One more directory fills the bound again, so waking a worker now would only send it back
        // to wait.
        gate.taken();
        gate.lines_held(each.bytes_each);
        EXPECT_FALSE(gate.free_enough_to_wake());
    }
}

TEST(parallel_parts_test, the_start_is_never_counted_ahead_and_nothing_is_awaited_needlessly) {
    // Lines held for the start count as bytes until they are written, but the start itself does
    // not count as a directory ahead. Hence the false passed to written, where a directory that
    // was taken passes true.
    gate_fixture fixture({2, 1 << 20}, 10);
    look_ahead_gate& gate = fixture.gate;
    gate.lines_held(50);
    gate.written(50, false);
    EXPECT_EQ(gate.directories_ahead(), 0u);
    EXPECT_EQ(gate.bytes_held(), 0u);
    // The one descriptor is the start's, counted when the fixture was built.
    EXPECT_EQ(gate.descriptors_held(), 1u);

    // The test has a single thread, so nobody could end a wait: if one of these calls did block,
    // the test would hang instead of failing.
    std::unique_lock lock = gate.lock();
    EXPECT_TRUE(gate.wait_for_work(lock)) << "a directory may be taken: no wait";
    EXPECT_FALSE(gate.wait_for_a_descriptor(lock)) << "descriptors to spare: no wait";
    lock.unlock();

    after_unlock todo;
    gate.ready(fixture.tree.a, todo);
    EXPECT_FALSE(todo.wake_writer) << "the writer waits for nothing";
    // The node was marked ready just above, so the writer passes without waiting.
    EXPECT_TRUE(gate.wait_until_ready(fixture.tree.a));

    // After this, wait_for_work answers false where it answered true above, and that answer tells
    // a worker to stop.
    gate.finish();
    lock = gate.lock();
    EXPECT_FALSE(gate.wait_for_work(lock)) << "once the run is over, no worker waits";
}

}  // namespace
}  // namespace voskarin::posix
