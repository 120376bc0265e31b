// The texture towards the host: its parameter block as reference 0 and only
// sub-animatable, cloning and saving with a scene, value by value, on textures made
// in this program from the plug-in's libraries.
#include <gtest/gtest.h>

#include <functional>

#include "host/heap.h"
#include "host/param_block.h"
#include "texture/pelagon_tex.h"
#include "texture/pelagon_tex_class_desc.h"

namespace {

// Gives every value one unlike its default and unlike the others.
void SetEveryValue(PelagonTex& t) {
  // The steps are binary fractions, which a float holds exactly. An entry reached at 0.125 gets
  // the colour (0.125, 0.625, 1.375) or the amount 1.25. Unequal channels reveal swapped ones, and
  // a blue above 1 reveals clamping.
  float v = 0.125f;
  for (const PelagonTexParam& p : kPelagonTexParams) {
    // Each table entry points at its value through a member pointer for its kind; null pointers
    // are passed over.
    if (p.color) t.*p.color = Color(v, v + 0.5f, v + 1.25f);
    if (p.amount) t.*p.amount = v * 10.f;
    if (p.seed) t.*p.seed = 4321;
    v += 0.0625f;
  }
}

// Walks the same table as SetEveryValue, so a parameter added there is set and compared without a
// change here. The name in the message tells which value was lost.
void ExpectSameValues(const PelagonTex& a, const PelagonTex& b) {
  for (const PelagonTexParam& p : kPelagonTexParams) {
    if (p.color) {
      EXPECT_EQ(a.*p.color, b.*p.color) << p.def.name;
    }
    if (p.amount) {
      EXPECT_EQ(a.*p.amount, b.*p.amount) << p.def.name;
    }
    if (p.seed) {
      EXPECT_EQ(a.*p.seed, b.*p.seed) << p.def.name;
    }
  }
}

// Writes one whole chunk. A size smaller than the data makes a chunk that is cut short, which the
// load test uses.
void WriteChunk(ISave& save, USHORT id, const void* data, ULONG size) {
  ULONG written = 0;
  save.BeginChunk(id);
  save.Write(data, size, &written);
  save.EndChunk();
}

TEST(PelagonTexHostTest, TheBlockIsReferenceZeroTheOnlySubAnimAndFoundByItsId) {
  PelagonTex tex;
  IParamBlock2* block = tex.pblock;
  ASSERT_NE(block, nullptr);
  ParamBlockDesc2* desc = block->GetDesc();
  ASSERT_EQ(desc, GetPelagonTexBlockDesc());
  EXPECT_EQ(desc->ID, 0);
  EXPECT_STREQ(desc->internalName, "parameters");
  EXPECT_EQ(desc->cd, GetPelagonTexDesc());
  EXPECT_EQ(desc->flags, P_AUTO_CONSTRUCT | P_AUTO_UI);
  EXPECT_EQ(desc->refNumber, 0);
  EXPECT_EQ(desc->dialogTemplate, 124);
  EXPECT_EQ(desc->titleStringId, 4);
  EXPECT_FALSE(desc->malformed);
  EXPECT_EQ(GetPelagonTexDesc()->NumParamBlockDescs(), 1);
  // The texture is the block's one holder.
  EXPECT_EQ(block->ReferenceCount(), 1);

  EXPECT_EQ(tex.NumRefs(), 1);
  EXPECT_EQ(tex.GetReference(0), block);
  EXPECT_EQ(tex.GetReference(1), nullptr);
  EXPECT_EQ(tex.NumSubs(), 1);
  EXPECT_EQ(tex.SubAnim(0), block);
  EXPECT_EQ(tex.SubAnim(1), nullptr);
  EXPECT_EQ(tex.SubAnimName(0), "Pr");
  EXPECT_EQ(tex.SubAnimName(1), "");
  EXPECT_EQ(tex.NumParamBlocks(), 1);
  EXPECT_EQ(tex.GetParamBlock(0), block);
  // The lookup by index disregards the index, so 3 finds the block too, while the lookup by id
  // below does compare and answers null for 1.
  EXPECT_EQ(tex.GetParamBlock(3), block);
  EXPECT_EQ(tex.GetParamBlockByID(0), block);
  EXPECT_EQ(tex.GetParamBlockByID(1), nullptr);
  EXPECT_EQ(tex.Validity(160), FOREVER);

  // Reference 0 takes another block; other indices and targets that are no block
  // are not stored.
  auto* other = CreateParameterBlock2(desc, &tex);
  tex.ReplaceReference(0, other);
  EXPECT_EQ(tex.pblock, other);
  auto* stray = CreateParameterBlock2(desc, &tex);
  tex.ReplaceReference(1, stray);
  EXPECT_EQ(tex.GetReference(1), nullptr);
  EXPECT_EQ(tex.pblock, other);
  // The texture did not store this block, so the test has to let go of it itself.
  stray->RemoveRef();
  stray->MaybeAutoDelete();
  PelagonTex notABlock;
  // At index 0 a target of another class empties the slot; the old block does not stay. The lookup
  // by id must then cope with a null pblock.
  tex.ReplaceReference(0, &notABlock);
  EXPECT_EQ(tex.pblock, nullptr);
  EXPECT_EQ(tex.GetParamBlockByID(0), nullptr);
}

// Sends a texture with unusual values through each way of copying and applies the same checks to
// both results.
TEST(PelagonTexHostTest, EveryValueSurvivesACloneAndASavedScene) {
  struct Case {
    const char* name;
    std::function<PelagonTex*(PelagonTex&)> copy;
  };
  const Case kCases[] = {
      {"clone", [](PelagonTex& t) { return static_cast<PelagonTex*>(t.Clone(NoRemap())); }},
      {"save and load",
       [](PelagonTex& t) {
         // Save and Load are called directly on the two textures, so the bytes pass from one to
         // the other with no scene around them.
         ISave save;
         EXPECT_EQ(t.Save(&save), IO_OK);
         auto* loaded = new PelagonTex;
         ILoad load(save.Bytes());
         EXPECT_EQ(loaded->Load(&load), IO_OK);
         return loaded;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Taken before the source exists and compared after both textures are deleted, so that a
    // parameter block left behind by either one raises the count.
    const long blocksBefore = HostHeapLiveBlocks();
    auto* source = new PelagonTex;
    source->SetName("tint");
    SetEveryValue(*source);
    PelagonTex* copy = c.copy(*source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    ExpectSameValues(*source, *copy);
    // A copy has a block of its own, of the same description.
    ASSERT_NE(copy->pblock, nullptr);
    EXPECT_NE(copy->pblock, source->pblock);
    EXPECT_EQ(copy->pblock->GetDesc(), source->pblock->GetDesc());
    // The dialog procedure must serve the copy. A pointer carried over from the source would make
    // the copy's page edit the wrong texture, or a deleted one.
    EXPECT_EQ(copy->dlgProc.servedTexture, copy);
    if (std::string(c.name) == "clone") {
      EXPECT_EQ(copy->GetName(), "tint");
      // Nothing refers to a fresh clone yet.
      EXPECT_EQ(copy->ReferenceCount(), 0);
    }
    // The source goes first, so the copy is deleted without it.
    source->DeleteThis();
    copy->DeleteThis();
    // Textures and their blocks are all given back.
    EXPECT_EQ(HostHeapLiveBlocks(), blocksBefore);
  }
}

// Loads hand-made streams and checks the result together with one colour, one amount and the seed.
// Chunk 0x0103 fills Color3, 0x0205 fills Amount5 and 0x0301 fills Seed.
TEST(PelagonTexHostTest, LoadSkipsUnknownChunksAndStopsAtADamagedOne) {
  const float red[3] = {1, 0, 0};
  const float amount = 42;
  const int32_t seed = 77;
  struct Case {
    const char* name;
    std::function<void(ISave&)> write;
    IOResult result;
    Color color3;
    float amount5;
    int seed;
  };
  const Color black(0, 0, 0);
  // A stream with no chunks is no error and leaves the defaults, whereas a known chunk with no
  // data is an error.
  const Case kCases[] = {
      {"an unknown chunk between known ones",
       [&](ISave& s) {
         WriteChunk(s, 0x0103, red, sizeof(red));
         // The loader has to pass over this chunk's content for the amount and seed after it to
         // arrive.
         s.BeginChunk(0x7777);
         s.WriteCString("from a later version");
         s.EndChunk();
         WriteChunk(s, 0x0205, &amount, sizeof(amount));
         WriteChunk(s, 0x0301, &seed, sizeof(seed));
       },
       IO_OK, Color(1, 0, 0), 42, 77},
      {"a colour cut short",
       [&](ISave& s) {
         WriteChunk(s, 0x0205, &amount, sizeof(amount));
         // Only 8 of the colour's 12 bytes. The amount before it stays loaded at 42, the colour
         // stays black with no part of the red taken over, and the seed after it is not reached
         // and stays 0.
         WriteChunk(s, 0x0103, red, 8);
         WriteChunk(s, 0x0301, &seed, sizeof(seed));
       },
       IO_ERROR, black, 42, 0},
      {"an empty seed", [&](ISave& s) { WriteChunk(s, 0x0301, &seed, 0); }, IO_ERROR, black, 0, 0},
      {"nothing", [](ISave&) {}, IO_OK, black, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ISave save;
    c.write(save);
    PelagonTex tex;
    ILoad load(save.Bytes());
    EXPECT_EQ(tex.Load(&load), c.result);
    EXPECT_EQ(tex.Color3, c.color3);
    EXPECT_EQ(tex.Amount5, c.amount5);
    EXPECT_EQ(tex.Seed, c.seed);
    EXPECT_EQ(tex.Amount1, 1.f);  // untouched values keep their defaults
  }
  // A chunk header that claims more than the stream holds.
  const uint8_t truncated[] = {0x01, 0x03, 0x40, 0x00, 0x00, 0x00, 1, 2};
  PelagonTex tex;
  // The real length goes along with the bytes, so the claimed size can be checked against the end
  // of the stream.
  ILoad load(truncated, sizeof(truncated));
  EXPECT_EQ(tex.Load(&load), IO_ERROR);
}

}  // namespace
