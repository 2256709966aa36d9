// The profiles' request contexts on the engine's threads: what each request is answered with, and
// when.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/browser/profiles/profile_manager.h"
#include "api/browser/profiles/profile_testing_win.h"
#include "include/engine_network_testing.h"
#include "include/engine_testing.h"
#include "platform/utf8_path.h"
#include "testing/pavix_testing.h"

namespace pavix {
namespace {

namespace fs = std::filesystem;
using engine::testing::LogCapture;
using pavix::testing::WriteFileForTest;

// The answers one requester got, in order.
struct Answers {
  // Null answers are stored too, so the size of got counts the answers and an empty entry is a
  // refusal.
  std::vector<CefRefPtr<CefRequestContext>> got;
  // The callback keeps the address of this object: it must stay in place until the requests it was
  // passed to have been answered.
  ProfileManager::RequestContextCallback Callback() {
    return [this](CefRefPtr<CefRequestContext> context) { got.push_back(context); };
  }
};

// Adds the engine's threads, a fresh global context and a registry of three profiles to the
// private data directory of the base. Engine work queued by a request is run by RunUntilIdle, so a
// test can look at the pending state between the two.
class ProfileContextTest : public profile_testing::ProfileFixture {
 protected:
  void SetUp() override {
    // The base goes first: RegistryFile() is built from the root_ it sets, and its reset leaves a
    // manager that has not read a registry yet. The file written below is therefore what the first
    // use loads, with the default profile active.
    ProfileFixture::SetUp();
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
    WriteFileForTest(RegistryFile(), R"({"active":"profile_default","profiles":[{"id":"profile_default","name":"D"},)"
                                     R"({"id":"profile_1","name":"One"},{"id":"profile_2","name":"Two"}]})");
  }
  void TearDown() override {
    // The base clears the scheme registrations, whose lambdas may refer to locals of the finished
    // test, before RunUntilIdle runs what is still queued. The global context is replaced last,
    // once that work is done.
    ProfileFixture::TearDown();
    engine::testing::RunUntilIdle();
    engine::testing::ResetGlobalRequestContext(CefRequestContextSettings());
  }

  // Reads the state from the list the manager gives out. An id that is not listed yields a text no
  // state uses, so the comparison fails with a readable message.
  std::string ContextState(const std::string& id) {
    CefRefPtr<CefListValue> list = ProfileManager::Instance().GetProfilesAsValue()->GetDictionary()->GetList("profiles");
    for (size_t i = 0; i < list->GetSize(); ++i) {
      if (list->GetDictionary(i)->GetString("id").ToString() == id) {
        return list->GetDictionary(i)->GetString("context_state").ToString();
      }
    }
    return "<none>";
  }

  // A member rather than a local of SetUp: it lives from before SetUp until after TearDown, which
  // still has to run queued engine work.
  engine::testing::ScopedEngineThreads threads_;
};

TEST_F(ProfileContextTest, TheDefaultProfileIsAnsweredAtOnceWithTheGlobalContext) {
  ProfileManager& manager = ProfileManager::Instance();
  Answers answers;
  manager.GetRequestContextForProfileAsync(kDefaultProfileId, answers.Callback());
  // No engine work has been run in this test, so the answer came from within the call.
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_TRUE(answers.got[0]);
  EXPECT_TRUE(answers.got[0]->IsGlobal());
  EXPECT_TRUE(answers.got[0]->IsSame(CefRequestContext::GetGlobalContext()));
  manager.GetActiveRequestContextAsync(answers.Callback());
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_TRUE(answers.got[1] && answers.got[1]->IsGlobal());
  EXPECT_TRUE(manager.GetActiveRequestContext()->IsGlobal());
  // The default profile lives in the global context; asking for it must not create a profile
  // folder.
  EXPECT_FALSE(fs::exists(ProfileFolder(kDefaultProfileId)));
  ASSERT_EQ(manager.GetLoadedRequestContexts().size(), 1u);
  EXPECT_TRUE(manager.GetLoadedRequestContexts()[0]->IsGlobal());
}

TEST_F(ProfileContextTest, RequestsWaitForTheInitialisationAndAreAllAnsweredInOrder) {
  ProfileManager& manager = ProfileManager::Instance();
  std::vector<std::string> registered;
  // The two hooks stand in for the real scheme registrations. Returning true reports success, and
  // the recorded names show both the order and how often each ran.
  manager.SetSchemeRegistrationsForTest(
      [&](CefRefPtr<CefRequestContext>) {
        registered.push_back("panel");
        return true;
      },
      [&](CefRefPtr<CefRequestContext>) {
        registered.push_back("settings");
        return true;
      });
  std::vector<int> order;
  std::vector<CefRefPtr<CefRequestContext>> got;
  // All 50 requests arrive before the context is ready and must share one initialisation; a
  // context per request would show up in the IsSame checks and as extra entries in registered.
  for (int i = 0; i < 50; ++i) {
    manager.GetRequestContextForProfileAsync("profile_1", [&, i](CefRefPtr<CefRequestContext> context) {
      order.push_back(i);
      got.push_back(context);
    });
  }
  EXPECT_TRUE(order.empty());
  // The folder is made during the request itself, while the reported state stays "on-demand" until
  // the initialisation has ended.
  EXPECT_TRUE(fs::is_directory(ProfileFolder("profile_1")));
  EXPECT_EQ(ContextState("profile_1"), "on-demand");
  EXPECT_FALSE(manager.GetActiveRequestContext() == nullptr);  // the default profile is active
  // Two: the global context and the one of profile_1.
  ASSERT_EQ(manager.GetLoadedRequestContexts().size(), 2u);  // also while it initialises

  engine::testing::RunUntilIdle();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  ASSERT_TRUE(got[0]);
  EXPECT_FALSE(got[0]->IsGlobal());
  EXPECT_EQ(got[0]->GetCachePath().ToString(), platform::PathToUtf8(ProfileFolder("profile_1")));
  for (const auto& context : got) EXPECT_TRUE(context && context->IsSame(got[0]));
  EXPECT_EQ(registered, (std::vector<std::string>{"panel", "settings"}));
  EXPECT_EQ(ContextState("profile_1"), "ready");

  // Ready: answered before the call returns, with the same context, and nothing registered again.
  Answers later;
  manager.GetRequestContextForProfileAsync("profile_1", later.Callback());
  ASSERT_EQ(later.got.size(), 1u);
  EXPECT_TRUE(later.got[0]->IsSame(got[0]));
  EXPECT_EQ(registered.size(), 2u);

  // A second profile gets a context of its own.
  manager.GetRequestContextForProfileAsync("profile_2", later.Callback());
  engine::testing::RunUntilIdle();
  ASSERT_EQ(later.got.size(), 2u);
  ASSERT_TRUE(later.got[1]);
  EXPECT_FALSE(later.got[1]->IsSame(got[0]));
  // The global context plus one each for profile_1 and profile_2.
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 3u);
}

TEST_F(ProfileContextTest, UnknownProfilesAndRefusedFoldersAreAnsweredNull) {
  ProfileManager& manager = ProfileManager::Instance();
  Answers answers;
  manager.GetRequestContextForProfileAsync("profile_9", answers.Callback());   // valid, not registered
  manager.GetRequestContextForProfileAsync("../profile_1", answers.Callback());  // not an id
  // Both refusals come before any engine work is run. The second id would lead out of the data
  // directory if it were used as part of a path.
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_FALSE(answers.got[0]);
  EXPECT_FALSE(answers.got[1]);

  // A file where the folder belongs.
  WriteFileForTest(ProfileFolder("profile_1"), "not a folder");
  LogCapture log(cef::logging::LOG_ERROR);
  Answers refused;
  manager.GetRequestContextForProfileAsync("profile_1", refused.Callback());
  // The refusal is again immediate, and the log tells this cause apart from an unknown id, which
  // the caller sees as the same null.
  ASSERT_EQ(refused.got.size(), 1u);
  EXPECT_FALSE(refused.got[0]);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "profiles: context path is not a directory "));

  // A link where the folder belongs.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::string how;
  if (MakeDirectoryLink(ProfileFolder("profile_2"), elsewhere, &how)) {
    manager.GetRequestContextForProfileAsync("profile_2", refused.Callback());
    ASSERT_EQ(refused.got.size(), 2u);
    EXPECT_FALSE(refused.got[1]);
    EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR, "profiles: refused symlinked context path "));
  } else {
    // Fails instead of skipping, so that a system without directory links does not pass with the
    // link refusal untested.
    ADD_FAILURE() << "no directory link could be made: " << how;
  }
  engine::testing::RunUntilIdle();
  // The one context left is the global one.
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 1u);  // nothing stored
  // Nothing was created through the link in the folder it points to.
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The file gone, the next request makes the context.
  fs::remove(ProfileFolder("profile_1"));
  // A refusal is not remembered: the folder is looked at again for a new request.
  manager.GetRequestContextForProfileAsync("profile_1", refused.Callback());
  engine::testing::RunUntilIdle();
  ASSERT_EQ(refused.got.size(), 3u);
  EXPECT_TRUE(refused.got[2]);
}

TEST_F(ProfileContextTest, AFailedRegistrationAnswersNullAndTheNextRequestTriesAgain) {
  ProfileManager& manager = ProfileManager::Instance();
  // Captured by reference below, so setting it to true later makes the already installed hook
  // succeed.
  bool settings_ok = false;
  int panel_calls = 0;
  manager.SetSchemeRegistrationsForTest(
      [&](CefRefPtr<CefRequestContext>) {
        ++panel_calls;
        return true;
      },
      [&](CefRefPtr<CefRequestContext>) { return settings_ok; });
  LogCapture log(cef::logging::LOG_ERROR);
  Answers answers;
  // Two requests wait for the same attempt; its failure has to reach both.
  manager.GetRequestContextForProfileAsync("profile_1", answers.Callback());
  manager.GetRequestContextForProfileAsync("profile_1", answers.Callback());
  engine::testing::RunUntilIdle();
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_FALSE(answers.got[0]);
  EXPECT_FALSE(answers.got[1]);
  EXPECT_TRUE(log.Contains(cef::logging::LOG_ERROR,
                           "profiles: custom scheme registration failed for profile_1 panel=1 settings=0"));
  // A failure leaves no state of its own: the profile looks as if it had never been requested,
  // which is what allows the retry.
  EXPECT_EQ(ContextState("profile_1"), "on-demand");

  settings_ok = true;
  manager.GetRequestContextForProfileAsync("profile_1", answers.Callback());
  // Still two answers: the retry waits for a new initialisation like a first request.
  EXPECT_EQ(answers.got.size(), 2u);
  engine::testing::RunUntilIdle();
  ASSERT_EQ(answers.got.size(), 3u);
  EXPECT_TRUE(answers.got[2]);
  // One call for the failed attempt and one for the retry. The panel registration that succeeded
  // the first time is repeated, as the new attempt starts over.
  EXPECT_EQ(panel_calls, 2);
  EXPECT_EQ(ContextState("profile_1"), "ready");
}

TEST_F(ProfileContextTest, TheActiveProfileGettersFollowTheSwitch) {
  ProfileManager& manager = ProfileManager::Instance();
  manager.SetSchemeRegistrationsForTest([](CefRefPtr<CefRequestContext>) { return true; },
                                        [](CefRefPtr<CefRequestContext>) { return true; });
  // The switch alone creates neither a context nor a folder; only a request does.
  ASSERT_TRUE(manager.SwitchProfile(nullptr, "profile_1"));
  EXPECT_FALSE(manager.GetActiveRequestContext());  // never requested: nothing is made
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));

  Answers stale;
  Answers current;
  // The request is tied to the profile active now, and whether that profile is still active is
  // checked again on delivery.
  manager.GetActiveRequestContextAsync(stale.Callback());
  EXPECT_FALSE(manager.GetActiveRequestContext());  // still initialising
  // Must come before RunUntilIdle: the switch has to fall between the request and its answer.
  ASSERT_TRUE(manager.SwitchProfile(nullptr, "profile_2"));
  manager.GetActiveRequestContextAsync(current.Callback());
  engine::testing::RunUntilIdle();
  // The first request was for profile_1, which stopped being active before the delivery.
  ASSERT_EQ(stale.got.size(), 1u);
  // Null rather than the context of profile_1, so a caller asking for the active profile is never
  // handed one that has been left.
  EXPECT_FALSE(stale.got[0]);
  ASSERT_EQ(current.got.size(), 1u);
  ASSERT_TRUE(current.got[0]);
  EXPECT_EQ(current.got[0]->GetCachePath().ToString(), platform::PathToUtf8(ProfileFolder("profile_2")));
  ASSERT_TRUE(manager.GetActiveRequestContext());
  EXPECT_TRUE(manager.GetActiveRequestContext()->IsSame(current.got[0]));
}

TEST_F(ProfileContextTest, DeletingAProfileAnswersItsWaitingRequestsNull) {
  ProfileManager& manager = ProfileManager::Instance();
  manager.SetSchemeRegistrationsForTest([](CefRefPtr<CefRequestContext>) { return true; },
                                        [](CefRefPtr<CefRequestContext>) { return true; });
  Answers answers;
  manager.GetRequestContextForProfileAsync("profile_1", answers.Callback());
  manager.GetRequestContextForProfileAsync("profile_1", answers.Callback());
  ASSERT_TRUE(manager.DeleteProfile("profile_1"));
  // Answered by DeleteProfile itself, before the engine has reported on the initialisation.
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_FALSE(answers.got[0]);
  EXPECT_FALSE(answers.got[1]);
  EXPECT_FALSE(fs::exists(ProfileFolder("profile_1")));
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 1u);

  // The number is free again; the old context's late report changes nothing for the new profile.
  ASSERT_EQ(manager.CreateProfile("Again").id, "profile_1");
  engine::testing::RunUntilIdle();
  EXPECT_EQ(answers.got.size(), 2u);
  EXPECT_EQ(ContextState("profile_1"), "on-demand");
  EXPECT_EQ(manager.GetLoadedRequestContexts().size(), 1u);
}

TEST_F(ProfileContextTest, ShutdownAnswersEveryWaitingRequestNullOnce) {
  ProfileManager& manager = ProfileManager::Instance();
  manager.SetSchemeRegistrationsForTest([](CefRefPtr<CefRequestContext>) { return true; },
                                        [](CefRefPtr<CefRequestContext>) { return true; });
  Answers ready;
  // Brings one context to "ready" first, so the shutdown meets a finished and an unfinished one.
  manager.GetRequestContextForProfileAsync("profile_2", ready.Callback());
  engine::testing::RunUntilIdle();
  ASSERT_TRUE(ready.got.size() == 1 && ready.got[0]);

  Answers waiting;
  // Twenty callbacks for one profile form a single group. The log line below therefore counts 2
  // contexts, profile_2 and the unfinished profile_1, but 1 group.
  for (int i = 0; i < 20; ++i) manager.GetRequestContextForProfileAsync("profile_1", waiting.Callback());
  ASSERT_TRUE(waiting.got.empty());
  {
    LogCapture log(cef::logging::LOG_INFO);
    manager.ReleaseRequestContextsForShutdown();
    EXPECT_TRUE(log.Contains(cef::logging::LOG_INFO,
                             "profiles: released 2 isolated request context(s) and 1 pending callback group(s) for "
                             "shutdown"));
    ASSERT_EQ(waiting.got.size(), 20u);
    for (const auto& context : waiting.got) EXPECT_FALSE(context);
    // A second release finds nothing to do and logs nothing, hence the count of 1.
    manager.ReleaseRequestContextsForShutdown();
    EXPECT_EQ(log.Count("profiles: released"), 1u);
  }
  // The initialisation the engine still reports answers nobody a second time.
  engine::testing::RunUntilIdle();
  EXPECT_EQ(waiting.got.size(), 20u);

  // After the release even the global context is no longer given out.
  EXPECT_TRUE(manager.GetLoadedRequestContexts().empty());
  EXPECT_FALSE(manager.GetActiveRequestContext());
  Answers after;
  manager.GetRequestContextForProfileAsync(kDefaultProfileId, after.Callback());
  manager.GetRequestContextForProfileAsync("profile_2", after.Callback());
  manager.GetActiveRequestContextAsync(after.Callback());
  // Late requests are answered null within the call, so nobody is left waiting for an
  // initialisation that will not come. This holds for the default profile as well.
  ASSERT_EQ(after.got.size(), 3u);
  for (const auto& context : after.got) EXPECT_FALSE(context);
}

}  // namespace
}  // namespace pavix
