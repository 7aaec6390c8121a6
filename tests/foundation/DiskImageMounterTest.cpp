/*
 * Checks how disk images are attached, reported and detached. The first tests work with images
 * made from a payload folder and compare what is seen at the mount point with that folder. One
 * test feeds property lists straight to the parser of the attach output. The remaining tests put a
 * recording script in place of the image tool and compare its command lines and standard input.
 * Throughout, a mounter that goes out of scope has to detach what it attached, so several tests
 * use inner blocks and look at the result after them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "foundation/DiskImageMounter.h"
#include "support/PayloadImages.h"
#include "support/TestSystemRoot.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CurrentRoot;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WriteFile;

// ASSERT_TRUE needs a function without a result. A failure here marks the test but returns only to
// the caller, which goes on.
void MakeImage(const std::string& folder, const std::string& image) {
  ASSERT_TRUE(testsupport::MakeImage(folder, image)) << folder;
}

// Everything a reader of the tree can see: type, mode, owner, link target and
// contents of each entry, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& top) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    // lstat looks at the link itself. With stat the dangling link of the payload would fail, and
    // the other link would show the facts of its target.
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
    // st_mode holds the file type together with the permission bits, so a changed type shows up
    // here too.
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                        std::to_string(st.st_gid);
    if (S_ISLNK(st.st_mode))
      facts += " -> " + fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode))
      facts += " " + ReadFile(it->path().string());
    // Names relative to `top` let two trees at different places compare equal. The top folder
    // itself is not among the entries, so its own mode and owner are not compared.
    entries[fs::relative(it->path(), top).string()] = facts;
  }
  return entries;
}

// Disk records the stand-in keeps for attached images.
int AttachedImages() {
  int count = 0;
  std::error_code ec;
  // With the error code, a folder that does not exist gives an empty loop and a count of 0 instead
  // of an exception.
  for (const auto& entry : fs::directory_iterator(CurrentRoot().Resolve("/var/run/hdiutil"), ec)) {
    (void)entry;
    ++count;
  }
  return count;
}

// A payload folder with what a payload carries and an image tool must keep.
void MakePayloadFolder(const std::string& folder) {
  fs::create_directories(folder + "/Assets/Library/Private");
  WriteFile(folder + "/Instructions.js", "QIMCopy();\n");
  WriteFile(folder + "/Assets/tool", "#!/bin/sh\nexit 0\n");
  // 04755 is 0755 with the set-user-ID bit. An image tool that kept only the lower nine bits would
  // turn it into 0755, and the snapshots would differ.
  ASSERT_EQ(::chmod((folder + "/Assets/tool").c_str(), 04755), 0);
  WriteFile(folder + "/Assets/Library/Private/secret", "only owner");
  // Private modes on a file and on its folder show whether the image keeps modes other than the
  // usual defaults.
  ASSERT_EQ(::chmod((folder + "/Assets/Library/Private/secret").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((folder + "/Assets/Library/Private").c_str(), 0750), 0);
  WriteFile(folder + "/Assets/" + std::string(200, 'n'), "long name");
  WriteFile(folder + "/Assets/empty", "");
  // One link is relative and leads to a file of the payload; the next has a target that does not
  // exist. Both have to come back as links with the same text, without being followed.
  fs::create_symlink("tool", folder + "/Assets/link");
  fs::create_symlink("/nowhere/at/all", folder + "/Assets/dangling");
}

TEST(DiskImageMounterTest, AnAttachedImageReadsBackUnchangedAndEjects) {
  TempDir work;
  std::string payload = work.Path() + "/payload";
  MakePayloadFolder(payload);
  std::string image = work.Path() + "/Payload Name.dmg";
  MakeImage(payload, image);

  // Declared outside the block, because the path is needed once more after the mounter is
  // destroyed.
  std::string hidden;
  {
    // The braces matter: with round brackets this line would declare a function instead of
    // creating a mounter.
    DiskImageMounter mounter{FileSystemPath(image)};
    ASSERT_TRUE(mounter.MountHidden());
    EXPECT_TRUE(mounter.IsMounted());
    EXPECT_FALSE(mounter.MountHidden());  // already mounted
    FileSystemPath mountPoint("/"), device("/");
    ASSERT_TRUE(mounter.GetMountPoint(mountPoint));
    ASSERT_TRUE(mounter.GetDevEntry(device));
    hidden = mountPoint.AsUTF8String();
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with that prefix.
    EXPECT_EQ(hidden.rfind("/tmp/.tempdir", 0), 0u) << hidden;
    EXPECT_EQ(device.AsUTF8String().rfind("/dev/disk", 0), 0u) << device.AsUTF8String();
    EXPECT_EQ(Snapshot(hidden), Snapshot(payload));
    EXPECT_EQ(AttachedImages(), 1);

    ASSERT_TRUE(mounter.Unmount());
    EXPECT_FALSE(mounter.IsMounted());
    // Unmounting empties the hidden directory but leaves it in place. It is removed when the
    // mounter is destroyed, which is checked after the block.
    EXPECT_TRUE(fs::is_empty(hidden));
    EXPECT_EQ(AttachedImages(), 0);
    EXPECT_TRUE(mounter.Unmount());  // unmounting while unmounted succeeds

    // The hidden directory is reused, and the destructor detaches.
    ASSERT_TRUE(mounter.MountHidden());
    ASSERT_TRUE(mounter.GetMountPoint(mountPoint));
    EXPECT_EQ(mountPoint.AsUTF8String(), hidden);
  }
  EXPECT_FALSE(fs::exists(hidden)) << "the hidden mount directory outlived its mounter";
  EXPECT_EQ(AttachedImages(), 0);
}

TEST(DiskImageMounterTest, MissingOrCorruptImagesFailAndLeaveNothingAttached) {
  TempDir work;
  std::string payload = work.Path() + "/payload";
  MakePayloadFolder(payload);
  // Big enough that a cut image fails in the middle of its data.
  WriteFile(payload + "/Assets/bulk", std::string(3 << 20, 'b'));
  std::string good = work.Path() + "/good.dmg";
  MakeImage(payload, good);
  std::string whole = ReadFile(good);

  struct Case {
    const char* name;
    std::string contents;  // empty name: no file at all
    bool exists;
  } cases[] = {
      {"missing.dmg", "", false},
      {"empty.dmg", "", true},
      {"garbage.dmg", std::string(100000, 'g'), true},
      {"cut.dmg", whole.substr(0, whole.size() / 2), true},
  };
  for (const auto& c : cases) {
    std::string image = work.Path() + "/" + c.name;
    if (c.exists) WriteFile(image, c.contents);
    std::string mountPoint = work.Path() + "/mnt-" + c.name;
    // The folder exists and is empty before the attempt, so the check after the block shows that a
    // failed attach put nothing into it.
    fs::create_directory(mountPoint);
    {
      DiskImageMounter mounter{FileSystemPath(image)};
      EXPECT_FALSE(mounter.MountAtPath(FileSystemPath(mountPoint), DiskImageMounter::kReadOnly))
          << c.name;
      EXPECT_FALSE(mounter.IsMounted()) << c.name;
      FileSystemPath reported("/");
      EXPECT_FALSE(mounter.GetMountPoint(reported)) << c.name;
      // Nothing was attached, and unmounting still succeeds. The mounter also stays usable for a
      // second attempt, which the next check makes with a hidden mount point.
      EXPECT_TRUE(mounter.Unmount()) << c.name;
      EXPECT_FALSE(mounter.MountHidden()) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(mountPoint)) << c.name;
    // Counted after the mounter is gone, so neither the two failed attempts nor the destructor may
    // leave a record.
    EXPECT_EQ(AttachedImages(), 0) << c.name;
  }
}

TEST(DiskImageMounterTest, AFolderInUseIsNeverAMountPoint) {
  TempDir work;
  std::string payload = work.Path() + "/payload";
  MakePayloadFolder(payload);
  std::string image = work.Path() + "/a.dmg";
  MakeImage(payload, image);

  // Detaching removes what the mount point holds, so a folder with anything
  // in it is refused, and so is a second image on a mount point in use.
  std::string folder = work.Path() + "/documents";
  fs::create_directory(folder);
  WriteFile(folder + "/keep.txt", "user data");
  DiskImageMounter refused{FileSystemPath(image)};
  EXPECT_FALSE(refused.MountAtPath(FileSystemPath(folder), 0));
  EXPECT_EQ(ReadFile(folder + "/keep.txt"), "user data");

  std::string mountPoint = work.Path() + "/mnt";
  // Both mounters name the same image. What separates them is the order: the second finds the
  // mount point already taken.
  DiskImageMounter first{FileSystemPath(image)}, second{FileSystemPath(image)};
  ASSERT_TRUE(first.MountAtPath(FileSystemPath(mountPoint), 0));  // made when missing
  EXPECT_FALSE(second.MountAtPath(FileSystemPath(mountPoint), 0));
  // One record in total: neither the refused folder nor the second mounter left an attachment
  // behind.
  EXPECT_EQ(AttachedImages(), 1);
  ASSERT_TRUE(first.Unmount());
  EXPECT_FALSE(fs::exists(mountPoint));  // the tool made it, the tool removes it
  EXPECT_EQ(ReadFile(folder + "/keep.txt"), "user data");
}

TEST(DiskImageMounterTest, ExtractInfoTakesTheFirstEntityWithBothTexts) {
  // Wraps a fragment in the property list frame and returns it as bytes, the form in which the
  // output of a tool arrives.
  auto plist = [](const std::string& body) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
    return std::vector<char>(text.begin(), text.end());
  };
  const std::string devOnly = "<dict><key>dev-entry</key><string>/dev/disk3</string></dict>";
  const std::string both =
      "<dict><key>dev-entry</key><string>/dev/disk3s2</string>"
      "<key>mount-point</key><string>/Volumes/Payload</string></dict>";
  const std::string later =
      "<dict><key>dev-entry</key><string>/dev/disk9</string>"
      "<key>mount-point</key><string>/Volumes/Other</string></dict>";
  // Each case that is found has to yield the texts of `both`, /dev/disk3s2 and /Volumes/Payload.
  // `devOnly` in front of it lacks a mount point and is skipped; `later` behind it is complete but
  // comes too late.
  struct Case {
    const char* name;
    std::vector<char> output;
    bool found;
  } cases[] = {
      {"second entity has both",
       plist("<dict><key>system-entities</key><array>" + devOnly + both + later +
             "</array></dict>"),
       true},
      {"empty mount point skipped",
       plist("<dict><key>system-entities</key><array>"
             "<dict><key>dev-entry</key><string>/dev/disk1</string>"
             "<key>mount-point</key><string></string></dict>" +
             both + "</array></dict>"),
       true},
      {"mount point not a string",
       plist("<dict><key>system-entities</key><array>"
             "<dict><key>dev-entry</key><string>/dev/disk1</string>"
             "<key>mount-point</key><integer>1</integer></dict></array></dict>"),
       false},
      {"only device entries",
       plist("<dict><key>system-entities</key><array>" + devOnly + "</array></dict>"), false},
      {"entities not an array", plist("<dict><key>system-entities</key>" + both + "</dict>"),
       false},
      {"root not a dictionary", plist("<array>" + both + "</array>"), false},
      {"no entities", plist("<dict/>"), false},
      {"not a property list", {'h', 'i'}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    // Both outputs start with a path that no case contains. After a failure they have to be as
    // before, so a half-found entity must not leave its device behind.
    FileSystemPath mountPoint("/unchanged"), device("/unchanged");
    EXPECT_EQ(DiskImageMounter::ExtractInfoFromMountOutput(c.output, mountPoint, device), c.found)
        << c.name;
    EXPECT_EQ(mountPoint.AsUTF8String(), c.found ? "/Volumes/Payload" : "/unchanged") << c.name;
    EXPECT_EQ(device.AsUTF8String(), c.found ? "/dev/disk3s2" : "/unchanged") << c.name;
  }
}

// Replaces a tool of the system root by a script that records how it was run.
class RecordingToolTest : public ::testing::Test {
 protected:
  // The fixture object is new for each test, and so is its folder: the call log starts out
  // missing. The space in the image name shows whether the name is passed on whole.
  void SetUp() override {
    calls_ = work_.Path() + "/calls";
    image_ = work_.Path() + "/Some Payload.dmg";
    WriteFile(image_, "not read by the recording tool");
  }
  // `attachReply` is what "attach" prints; `ejectStatus` what "eject" exits with.
  void RecordHdiutil(const std::string& attachReply, int ejectStatus = 0) {
    // The reply goes through a file, so its quotes and angle brackets never meet the shell that
    // runs the script.
    WriteFile(work_.Path() + "/reply", attachReply);
    // Each run appends its arguments to the log as one line. "attach" saves its standard input,
    // which holds the pass phrase, then prints the reply and succeeds; "eject" exits with the
    // chosen status; any other command fails with 1.
    Install("/usr/bin/hdiutil",
            "#!/bin/sh\n"
            "echo \"$*\" >> " +
                testsupport::ShellQuote(calls_) +
                "\n"
                "case $1 in\n"
                "  attach) /bin/cat > " +
                testsupport::ShellQuote(work_.Path() + "/stdin") + "; /bin/cat " +
                testsupport::ShellQuote(work_.Path() + "/reply") +
                "; exit 0 ;;\n"
                "  eject) exit " +
                std::to_string(ejectStatus) +
                " ;;\n"
                "esac\nexit 1\n");
  }
  void Install(const std::string& macPath, const std::string& script) {
    std::string path = CurrentRoot().Resolve(macPath);
    // Removing the old entry first makes the script a new file, instead of changing a file that a
    // link at this path may point to.
    fs::remove(path);
    WriteFile(path, script);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  // A test that runs no tool leaves no log at all, and this then has to read as empty text.
  std::string Calls() const { return ReadFile(calls_); }

  TempDir work_;
  std::string calls_, image_;
};

// A report with one complete entity. The device is always /dev/disk4, so a test can recognise it
// in a later eject line.
std::string GoodReply(const std::string& mountPoint) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>system-entities</key><array>"
         "<dict><key>dev-entry</key><string>/dev/disk4</string>"
         "<key>mount-point</key><string>" +
         mountPoint + "</string></dict></array></dict></plist>";
}

TEST_F(RecordingToolTest, TheAttachLineAndPassPhraseAreTheMediaOnes) {
  RecordHdiutil(GoodReply("/tmp/mp"));
  std::string mountPoint = work_.Path() + "/mp";
  DiskImageMounter mounter{FileSystemPath(image_)};
  // The reply names /tmp/mp whatever was asked for. The log therefore shows the requested path in
  // the attach line, and the eject uses the device from the report.
  ASSERT_TRUE(mounter.MountAtPath(FileSystemPath(mountPoint), DiskImageMounter::kPrivate));
  ASSERT_TRUE(mounter.Unmount());
  EXPECT_EQ(Calls(), "attach -private -stdinpass -mountpoint " + mountPoint + " -plist " + image_ +
                         "\neject /dev/disk4\n");
  // The digest tool's whole output, line end included, of the file name alone.
  ASSERT_EQ(RunShell("printf %s 'Some Payload.dmg' | /usr/bin/md5sum | /usr/bin/cut -c1-32 > " +
                     testsupport::ShellQuote(work_.Path() + "/expected")),
            0);
  // The expected file is made with printf %s, which adds no line end, so the digest covers exactly
  // the bytes of the name. Its 32 characters and the line end added by cut make the 33 bytes
  // checked next.
  EXPECT_EQ(ReadFile(work_.Path() + "/stdin"), ReadFile(work_.Path() + "/expected"));
  EXPECT_EQ(ReadFile(work_.Path() + "/stdin").size(), 33u);

  DiskImageMounter both{FileSystemPath(image_)};
  // The value 3 asks for both options at once, and -private comes before -readonly.
  ASSERT_TRUE(both.MountAtPath(FileSystemPath(mountPoint), 3));
  // The log still holds the lines of the first mounter, so this searches for the new one instead
  // of comparing everything.
  EXPECT_NE(Calls().find("attach -private -readonly -stdinpass"), std::string::npos);
}

TEST_F(RecordingToolTest, AFailingDigestToolLeavesTheNameAsPassPhrase) {
  RecordHdiutil(GoodReply("/tmp/mp"));
  // The script reads its input to the end before failing, so the failure comes from its exit
  // status and not from a broken pipe.
  Install("/sbin/md5", "#!/bin/sh\n/bin/cat >/dev/null\nexit 1\n");
  DiskImageMounter mounter{FileSystemPath(image_)};
  // This folder already holds the image and the reply, and the attach still goes through. The
  // refusal of folders in use therefore comes from the image tool, not from the mounter.
  ASSERT_TRUE(mounter.MountAtPath(FileSystemPath(work_.Path()), 0));
  EXPECT_EQ(ReadFile(work_.Path() + "/stdin"), "Some Payload.dmg");
}

TEST_F(RecordingToolTest, MissingToolsRefuseWithoutRunningAnything) {
  RecordHdiutil(GoodReply("/tmp/mp"));
  // A digest tool that fails is tolerated, but one that is missing stops the mount. The first tool
  // is not put back, so in the second round both are missing.
  for (const char* tool : {"/sbin/md5", "/usr/bin/hdiutil"}) {
    fs::remove(CurrentRoot().Resolve(tool));
    DiskImageMounter mounter{FileSystemPath(image_)};
    EXPECT_FALSE(mounter.MountHidden()) << tool;
    EXPECT_FALSE(mounter.IsMounted()) << tool;
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(RecordingToolTest, AnAttachWithoutAUsableReportIsDetachedAgain) {
  std::string mountPoint = work_.Path() + "/mp";
  // No output, output that is no property list, and a list without entities are treated alike,
  // even though the tool itself reported success.
  for (const char* reply : {"", "garbage", "<plist><dict/></plist>"}) {
    // Clears the log so that a match below belongs to this reply. In the first round there is
    // nothing to remove, which is no error.
    fs::remove(calls_);
    RecordHdiutil(reply);
    DiskImageMounter mounter{FileSystemPath(image_)};
    EXPECT_FALSE(mounter.MountAtPath(FileSystemPath(mountPoint), 0)) << reply;
    EXPECT_FALSE(mounter.IsMounted()) << reply;
    // Without a report no device is known, so the eject names the mount point. The line end in
    // front of "eject" means another line, the attach, came before it.
    EXPECT_NE(Calls().find("\neject " + mountPoint + "\n"), std::string::npos) << reply;
  }

  // When that eject fails too, the image counts as attached and later
  // unmounts retry by the mount point.
  fs::remove(calls_);
  RecordHdiutil("garbage", 1);
  {
    DiskImageMounter mounter{FileSystemPath(image_)};
    EXPECT_FALSE(mounter.MountAtPath(FileSystemPath(mountPoint), 0));
    EXPECT_TRUE(mounter.IsMounted());
    EXPECT_FALSE(mounter.Unmount());
    // Puts in a script whose eject succeeds, so the destructor at the end of this block can
    // detach. The log is kept and goes on growing.
    RecordHdiutil("garbage", 0);
  }
  std::string calls = Calls();
  size_t ejects = 0;
  // Each search starts one character after the previous match, so every eject line is counted
  // once. The attach line holds the same path, but not after the word "eject".
  for (size_t at = calls.find("eject " + mountPoint); at != std::string::npos;
       at = calls.find("eject " + mountPoint, at + 1))
    ++ejects;
  EXPECT_EQ(ejects, 3u) << calls;  // the failed one, Unmount's, and the destructor's
}

}  // namespace
