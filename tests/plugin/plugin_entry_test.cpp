/*
 * Checks the loaded module from outside, through the functions it exports and the class
 * descriptors they return. Exports are looked up by name and cast to the function types declared
 * below, so those types must match the module's own signatures. The tests also touch state that
 * outlives a call: the application id, the module handle and the string buffer. The id and the
 * handle are put back after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/custom_controls.h"
#include "support/plugin_fixture.h"
#include "win/commctrl.h"

namespace {

using LibClassDescProc = ClassDesc* (*)(int);
using LibNumberClassesProc = int (*)();
using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

class PluginEntryTest : public PluginTest {};

TEST_F(PluginEntryTest, ExportsDescribeTheLibraryAndItsTwoClasses) {
  EXPECT_EQ(plugin().Description(), "Pelagon");
  auto numberClasses = reinterpret_cast<LibNumberClassesProc>(plugin().Export("LibNumberClasses"));
  auto classDesc = reinterpret_cast<LibClassDescProc>(plugin().Export("LibClassDesc"));
  ASSERT_TRUE(numberClasses && classDesc);
  EXPECT_EQ(numberClasses(), 2);
  struct Case {
    int index;
    bool present;
  };
  // Both sides of the valid range are asked: 2 is the first index past the end, and -1 must give
  // null as well.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(classDesc(c.index) != nullptr, c.present);
  }

  ClassDesc2* object = static_cast<ClassDesc2*>(classDesc(0));
  EXPECT_EQ(object->IsPublic(), 1);
  EXPECT_STREQ(object->ClassName(), "Pelagon");
  EXPECT_STREQ(object->Category(), "VRay");
  EXPECT_STREQ(object->InternalName(), "Pelagon");
  EXPECT_EQ(object->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(object->ClassID(), Class_ID(0x21df2dc5, 0x53910fe8));
  EXPECT_EQ(object->HInstance(), plugin().Module());

  ClassDesc2* texture = static_cast<ClassDesc2*>(classDesc(1));
  EXPECT_STREQ(texture->ClassName(), "PelagonTexture");
  EXPECT_EQ(texture->SuperClassID(), TEXMAP_CLASS_ID);
  EXPECT_EQ(texture->ClassID(), Class_ID(0x57D9602A, 0x7270781F));
  EXPECT_EQ(texture->HInstance(), plugin().Module());
  EXPECT_EQ(texture->IsPublic(), 1);
  // The texture's answer depends on the application id: 1 before, 0 under id 5. The id is then set
  // to 0 so that it does not carry into later tests.
  SetAppID(5);
  EXPECT_EQ(texture->IsPublic(), 0);
  SetAppID(0);
}

TEST_F(PluginEntryTest, BothBuildsReportTheirHostVersion) {
  // The literal and the constant are both compared, so editing the constant alone makes the test
  // fail.
  EXPECT_EQ(plugin().Version(), 0x2AF81900u);
  EXPECT_EQ(plugin().Version(), kHostVersion2009);
  std::string error;
  auto release9 = PluginLibrary::Load(PELAGON_PLUGIN_9, &error);
  ASSERT_TRUE(release9) << error;
  EXPECT_EQ(release9->Version(), 0x23281500u);
  EXPECT_EQ(release9->Version(), kHostVersion9);
  EXPECT_EQ(release9->Description(), "Pelagon");
}

TEST_F(PluginEntryTest, SecondEntryCallUpdatesTheHandleButInitialisesControlsOnce) {
  const int customBefore = CustomControlsInitCount();
  const int commonBefore = CommonControlsInitCount();
  auto entry = reinterpret_cast<DllMainProc>(plugin().Export("DllMain"));
  ASSERT_NE(entry, nullptr);
  ClassDesc2* object = static_cast<ClassDesc2*>(objectDesc());
  HINSTANCE other = reinterpret_cast<HINSTANCE>(0x1234);
  EXPECT_TRUE(entry(other, DLL_THREAD_ATTACH, nullptr));
  EXPECT_EQ(object->HInstance(), other);
  EXPECT_EQ(object->ClassName(), nullptr);  // that handle names no module with strings
  // The real handle has to come back, since class names are loaded through it and would stay null
  // for later tests.
  EXPECT_TRUE(entry(plugin().Module(), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(object->HInstance(), plugin().Module());
  EXPECT_EQ(CustomControlsInitCount(), customBefore);
  EXPECT_EQ(CommonControlsInitCount(), commonBefore);
  // The first call, when the host loaded the module, did initialise both.
  EXPECT_GE(customBefore, 1);
  EXPECT_GE(commonBefore, 1);
}

TEST_F(PluginEntryTest, StringLoadsShareOneBuffer) {
  const MCHAR* name = objectDesc()->ClassName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Pelagon");
  const MCHAR* category = objectDesc()->Category();
  // Both calls return the same address, so loading the category overwrites the name. A caller that
  // needs both strings must copy the first.
  EXPECT_EQ(category, name);
  EXPECT_STREQ(name, "VRay");
}

}  // namespace
