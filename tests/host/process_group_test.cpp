// Whether a process group is orphaned, the rule the kernel uses to discard a terminal
// stop: a group is orphaned unless one of its members has its parent in another group of
// the same session (the job-control shell that would continue it).

#include "host/process_group.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace r5x;

namespace {

struct Case {
  std::string name;
  std::vector<ProcessEntry> processes;  // {pid, parent, group, session}
  bool orphaned;                        // of group 50 in session 10
};

const Case kCases[] = {
    // An interactive shell (10, its own group) runs r5x as a job in group 50.
    {"JobOfAnInteractiveShell", {{10, 1, 10, 10}, {50, 10, 50, 10}}, false},
    // setsid r5x: the leader of a session of its own, its parent in another session.
    {"OwnSession", {{7, 1, 7, 7}, {50, 7, 50, 10}}, true},
    // tmux new-session "r5x pins": the pane's shell leads the session and runs r5x in its
    // own group; the shell's parent, the server, is in another session.
    {"PaneShellWithoutJobControl", {{3, 1, 3, 3}, {10, 3, 50, 10}, {50, 10, 50, 10}}, true},
    // r5x | tee from an interactive shell: the parent of both is outside their group.
    {"PipelineOfAShellJob", {{10, 1, 10, 10}, {50, 10, 50, 10}, {51, 10, 50, 10}}, false},
    // A script run as a job, r5x its child in the script's group: the script's parent is
    // the shell.
    {"ChildOfAScriptJob", {{10, 1, 10, 10}, {49, 10, 50, 10}, {50, 49, 50, 10}}, false},
    // A member whose parent is in another group but of another session does not count.
    {"ParentInAnotherSession", {{20, 1, 20, 20}, {50, 20, 50, 10}}, true},
    // A parent that cannot be seen does not count either.
    {"ParentNotListed", {{50, 10, 50, 10}}, true},
    // Members of other groups do not keep group 50 from being orphaned.
    {"OtherGroupsMembers",
     {{10, 1, 10, 10}, {60, 10, 60, 10}, {7, 1, 7, 7}, {50, 7, 50, 10}},
     true},
};

class ProcessGroupRule : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessGroupRule, OrphanedUnlessAMembersParentIsInAnotherGroupOfTheSession) {
  EXPECT_EQ(GroupIsOrphaned(50, 10, GetParam().processes), GetParam().orphaned);
}

INSTANTIATE_TEST_SUITE_P(Processes, ProcessGroupRule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// This test's own process, in a group of its own under this test as the parent (in
// another group of the same session), is not orphaned; in a session of its own it is.
TEST(OwnGroupOrphaned, FollowsTheProcessGroupAndSession) {
  for (const bool ownSession : {false, true}) {
    SCOPED_TRACE(ownSession ? "own session" : "own group");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int placed = ownSession ? ::setsid() : ::setpgid(0, 0);
      ::_exit(placed < 0 ? 2 : OwnGroupOrphaned() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ownSession ? 1 : 0);
  }
}

}  // namespace
