// tests/support/sent_jobs.h -- the jobs that one test sent to its queue of the private print
// server, apart from those that earlier runs left in the queue's history.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/print_server.h"

namespace plu::test {

class SentJobs {
public:
  SentJobs(const PrintServer& server, std::string queue)
      : server_(server), queue_(std::move(queue)), newest_before_(newestJobId()) {}

  [[nodiscard]] const std::string& queue() const { return queue_; }

  // Oldest first, each job once. The server rewrites a job's file by renaming, so one scan may
  // miss a job: scans are merged until two in a row find nothing new.
  [[nodiscard]] std::vector<PrintedJob> jobs() const {
    std::vector<PrintedJob> out;
    for (int quiet = 0, scans = 0; quiet < 2 && scans < 20; ++scans) {
      bool found_new = false;
      for (auto& job : server_.jobs(queue_)) {
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const PrintedJob& j) { return j.id == job.id; });
        if (job.id > newest_before_ && !seen) {
          out.push_back(std::move(job));
          found_new = true;
        }
      }
      quiet = found_new ? 0 : quiet + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(out.begin(), out.end(),
              [](const PrintedJob& a, const PrintedJob& b) { return a.id < b.id; });
    return out;
  }

  // The newest job once it has finished.
  [[nodiscard]] PrintedJob last() const {
    auto sent = jobs();
    // A job's file is briefly missing while the server rewrites it.
    for (int tries = 0; sent.empty() && tries < 50; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sent = jobs();
    }
    EXPECT_FALSE(sent.empty());
    if (sent.empty()) return {};
    auto done = server_.waitForJob(sent.back().id);
    EXPECT_TRUE(done.has_value());
    return done.value_or(PrintedJob{});
  }

private:
  // From the spool's file names: the server may be rewriting a job's file under another name.
  [[nodiscard]] int newestJobId() const {
    int newest = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(server_.folder()) / "spool")) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 1 && name[0] == 'c') newest = std::max(newest, std::atoi(name.c_str() + 1));
    }
    return newest;
  }

  const PrintServer& server_;
  std::string queue_;
  int newest_before_;
};

} // namespace plu::test
