// The floor of a cold-cache scan: the plainest reader of a tree, which
// only opens and lists every directory, with as many threads as asked,
// and does nothing with what it reads. Usage: plain_reader THREADS ROOT.
// It prints the directories it listed.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// While the threads run, they touch these fields only under `lock`. `busy` counts the threads now
// listing a directory: an empty queue ends the scan only when `busy` is 0, since a busy thread may
// still add subdirectories.
struct work {
    std::mutex lock;
    std::condition_variable more;
    std::deque<std::string> waiting;
    size_t busy = 0;
    size_t listed = 0;
};

void list(const std::string& path, std::vector<std::string>& found) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Aligned for the 64-bit fields of the records, which are read in place.
    alignas(8) char buffer[65536];
    for (;;) {
        const ssize_t filled = getdents64(fd, buffer, sizeof(buffer));
        if (filled <= 0) break;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length, so each one's own length leads to the next.
            at += entry->d_reclen;
            const std::string name = entry->d_name;
            // Following "." or ".." would never end. A symbolic link has another type, so it is
            // not queued.
            if (entry->d_type == DT_DIR && name != "." && name != "..") found.push_back(path + "/" + name);
        }
    }
    close(fd);
}

void run(work& shared) {
    std::vector<std::string> found;
    for (;;) {
        std::string path;
        {
            std::unique_lock held(shared.lock);
            shared.more.wait(held, [&] { return !shared.waiting.empty() || shared.busy == 0; });
            if (shared.waiting.empty()) return;
            path = std::move(shared.waiting.front());
            shared.waiting.pop_front();
            // Raised under the same lock as the pop; otherwise another thread could see an empty
            // queue with nobody busy and leave early.
            ++shared.busy;
        }
        found.clear();
        list(path, found);
        std::lock_guard held(shared.lock);
        for (std::string& directory : found) shared.waiting.push_back(std::move(directory));
        --shared.busy;
        ++shared.listed;
        // Wakes all waiters: they need either the new directories or, when the last one adds none,
        // the chance to return.
        shared.more.notify_all();
    }
}

}  // namespace

int main(int argument_count, char** arguments) {
    if (argument_count != 3) {
        std::fprintf(stderr, "usage: plain_reader THREADS ROOT\n");
        return 2;
    }
    work shared;
    shared.waiting.push_back(arguments[2]);
    std::vector<std::thread> threads;
    for (int i = 0; i < std::atoi(arguments[1]); ++i) threads.emplace_back(run, std::ref(shared));
    // Once all threads are joined, `listed` can be read without the lock.
    for (std::thread& thread : threads) thread.join();
    std::printf("%zu\n", shared.listed);
    return 0;
}
