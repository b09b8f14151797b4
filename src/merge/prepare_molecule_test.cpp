#include "merge/prepare_molecule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checkpoint/writer.h"
#include "merge/merge_set.h"
#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

using checkpoint::Spin;

// An output that writes nothing and notes each call, with the numbers it was given.
class RecordingOutput final : public MergedOutput {
 public:
  std::vector<std::string> calls;

  void create() override { calls.push_back("create"); }
  checkpoint::ReadResult take_header(checkpoint::InputFile& molecule,
                                     checkpoint::MoleculeHeader& header,
                                     checkpoint::AtomRecordsCollector* atoms) override {
    calls.push_back("header");
    // The collector is passed on as well: prepare_molecule builds the atom table from its records
    // once the header is read.
    return checkpoint::read_header(molecule, header, atoms);
  }
  Outcome make_room(checkpoint::InputFile&, std::uint64_t, std::uint64_t section_bytes) override {
    calls.push_back("room " + std::to_string(section_bytes));
    // An empty Outcome means nothing refused, so the preparation goes on to its next step.
    return std::nullopt;
  }
  Outcome copy_energies(checkpoint::InputFile&, checkpoint::Spin spin, std::uint64_t) override {
    calls.push_back(spin == Spin::alpha ? "alpha energies" : "beta energies");
    return std::nullopt;
  }
  void write_set(checkpoint::Spin spin, SpinSet&, std::int64_t values) override {
    calls.push_back((spin == Spin::alpha ? "alpha " : "beta ") + std::to_string(values));
  }
  bool commit() override { return false; }
};

// What prepare_molecule takes besides the molecule: its stream, the atom check, the output and
// the progress, recording what they are told, and what it prepares.
struct Preparation {
  // EXPECT, since gtest's ASSERT macros return from the function and cannot stand in a
  // constructor.
  Preparation() { EXPECT_TRUE(in.reserve_buffer()); }
  Outcome prepare(const checkpoint::TempFile& molecule) {
    return prepare_molecule(in, molecule.path(), 2, out, atoms, progress, prepared);
  }

  checkpoint::InputFile in;
  AtomCheck atoms;
  RecordingOutput out;
  RecordingProgress progress;
  PreparedMolecule prepared;
};

TEST(PrepareMolecule, HandsTheOutputTheMoleculesPiecesInFileOrder) {
  // The beta energies are put ahead of the alpha ones here, yet the alpha ones must reach the
  // output first.
  checkpoint::TempFile molecule{checkpoint_text(3, 2, 5) +
                                numbered_block("Beta Orbital Energies", 5, 3) +
                                numbered_block("Alpha Orbital Energies", 5, 4)};
  Preparation p;
  // The names bind to Preparation's fields in declaration order, so reordering those fields
  // changes what each name means.
  auto& [in, atoms, out, progress, prepared] = p;
  ASSERT_FALSE(p.prepare(molecule));
  // 5 basis functions times 5 independent ones give 25 values, the size of one section.
  EXPECT_EQ(out.calls,
            (std::vector<std::string>{"create", "header",
                                      "room " + std::to_string(checkpoint::mo_section_bytes(25)),
                                      "alpha energies"}));
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"molecule", "molecule dimensions 5 5",
                                                      "molecule prepared 5 5 2"}));
  EXPECT_TRUE(prepared.energies.beta_at.has_value());
  EXPECT_TRUE(in.is_open());  // its beta energies are still due

  SpinSet set;
  // The set holds no fragments; the recording output looks only at the spin and the number of
  // values.
  ASSERT_FALSE(write_spin_set(out, in, prepared, Spin::alpha, set));
  EXPECT_EQ(out.calls.back(), "beta energies");
  // Four calls came from the preparation, so the alpha set is the fifth and the beta energies the
  // sixth.
  EXPECT_EQ(out.calls[out.calls.size() - 2], "alpha 25");
  EXPECT_FALSE(in.is_open());
  ASSERT_FALSE(write_spin_set(out, in, prepared, Spin::beta, set));
  EXPECT_EQ(out.calls.back(), "beta 25");
}

TEST(PrepareMolecule, ARestrictedMoleculeIsRefusedBeforeTheOutputIsTouched) {
  checkpoint::TempFile molecule{checkpoint_text(3, 3, 5, false)};
  Preparation p;
  const Outcome refused = p.prepare(molecule);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::not_unrestricted);
  EXPECT_EQ(refused->file, molecule.path());
  // check_unrestricted comes before create and the first progress call, so both lists must still
  // be empty.
  EXPECT_TRUE(p.out.calls.empty());
  EXPECT_TRUE(p.progress.calls.empty());
}

}  // namespace
}  // namespace merge
