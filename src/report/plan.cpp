#include "report/plan.h"

#include "report/line.h"

namespace report {

void PlanRecorder::molecule_prepared(std::string_view molecule,
                                     const checkpoint::MoleculeHeader& header,
                                     const merge::AtomTable& molecule_atoms,
                                     std::int32_t fragments) {
  plan_.molecule = molecule;
  plan_.header = header;
  plan_.header_read = true;
  if (molecule_atoms.depth >= merge::TableDepth::atoms)
    plan_.molecule_atoms = static_cast<std::int64_t>(molecule_atoms.atoms.size());
  plan_.molecule_has_atom_records = molecule_atoms.has_records;
  plan_.fragments.resize(static_cast<std::size_t>(fragments));
}

void PlanRecorder::looking_for_electrons(merge::Spin) { beta_missing_ = false; }

void PlanRecorder::atom_check_gap(std::int32_t index, const AtomCheckGap& gap) {
  plan_.fragments[static_cast<std::size_t>(index)].atom_gaps.push_back(gap);
}

void PlanRecorder::fragment_matched(std::int32_t index, const merge::FragmentEntry& entry,
                                    merge::Spin set, merge::Spin side,
                                    const merge::FragmentOrbitals& f,
                                    const merge::Placement& placement, bool has_atom_records) {
  FragmentPlan& fp = plan_.fragments[static_cast<std::size_t>(index)];
  fp.placed = true;
  fp.kind = placement.kind;
  fp.has_atom_records = has_atom_records;
  fp.num_basis = f.num_basis;
  fp.num_independent = f.num_independent;
  fp.runs.assign(placement.runs.begin(), placement.runs.end());
  fp.atoms.assign(placement.molecule_atoms.begin(), placement.molecule_atoms.end());
  fp.file = merge::trimmed(entry.name);
  fp.letter = entry.letter;
  fp.file_electrons[static_cast<std::size_t>(side)] = f.num_electrons;
  fp.read[static_cast<std::size_t>(side)] = true;
  fp.given[static_cast<std::size_t>(set)] = f.num_electrons;
  fp.given_read[static_cast<std::size_t>(set)] = true;
  fp.restricted = fp.restricted || beta_missing_;
}

void PlanRecorder::set_merged(merge::Spin set, const merge::Offsets& offsets) {
  SetPlan& sp = plan_.sets[static_cast<std::size_t>(set)];
  sp.done = true;
  sp.occupied = offsets.next_occupied_column;
  sp.virtual_orbitals = offsets.next_virtual_column;
}
namespace {

// 1-based ranges of sorted or unsorted indices: "1-3, 5, 7-8".
template <typename Range>
void ranges(Line& line, const Range& values) {
  bool first = true;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1].first == values[j].last + 1) ++j;
    if (!first) line << ", ";
    first = false;
    line << values[i].first;
    if (values[j].last != values[i].first) line << "-" << values[j].last;
    i = j + 1;
  }
}

struct Span {
  std::int64_t first, last;  // 1-based, inclusive
};

void atoms_of(Line& line, const FragmentPlan& f) {
  std::vector<Span> spans;
  spans.reserve(f.atoms.size());
  for (const std::int32_t a : f.atoms) spans.push_back({a + 1, a + 1});
  line << (f.atoms.size() == 1 ? "atom " : "atoms ");
  ranges(line, spans);
}

void rows_of(Line& line, const FragmentPlan& f) {
  std::vector<Span> spans;
  spans.reserve(f.runs.size());
  for (const merge::RowRun& r : f.runs)
    spans.push_back({r.molecule_first_row + 1, r.molecule_first_row + r.count});
  if (spans.empty()) {
    line << "no rows";
    return;
  }
  line << "rows ";
  ranges(line, spans);
}

void electrons_of(Line& line, const FragmentPlan& f) {
  const auto count = [&](int side) -> Line& {
    if (f.read[static_cast<std::size_t>(side)])
      return line << f.file_electrons[static_cast<std::size_t>(side)];
    return line << "?";
  };
  count(0) << " alpha and ";
  count(1) << " beta electrons";
}

void fragment_line(Console& con, std::size_t index, const FragmentPlan& f) {
  Line line;
  line << "line " << static_cast<std::int64_t>(index + 1) << ": " << std::string_view(&f.letter, 1)
       << " " << quoted(f.file) << ": ";
  if (f.kind == merge::PlacementKind::without_records) {
    if (!f.atoms.empty()) atoms_of(line, f), line << ", ";
    rows_of(line, f);
    line << (f.has_atom_records ? " (atoms not checked)" : " (no atom records)");
  } else {
    atoms_of(line, f);
    if (f.kind == merge::PlacementKind::by_position) line << " (matched by position)";
    line << ", ";
    rows_of(line, f);
  }
  line << "; " << f.num_basis << " basis functions, " << f.num_independent << " orbitals, ";
  electrons_of(line, f);
  line << "; ";
  const bool flipped = f.letter == 'b';
  if (f.restricted)
    line << "restricted, its alpha orbitals to both sets";
  else
    line << (flipped ? "flipped, its beta orbitals to the alpha set" : "as it is");
  const auto given = [&](int set) -> Line& {
    if (f.given_read[static_cast<std::size_t>(set)])
      return line << f.given[static_cast<std::size_t>(set)];
    return line << "?";
  };
  line << ": ";
  given(0) << " occupied to the alpha set, ";
  given(1) << " to the beta set";
  con.line({line.view()});
  for (const AtomCheckGap& gap : f.atom_gaps) {
    Line warning;
    warning << "warning: ";
    describe_atom_gap(warning, gap);
    con.line({warning.view()});
  }
}

void set_line(Console& con, const Plan& plan, int index) {
  const SetPlan& s = plan.sets[static_cast<std::size_t>(index)];
  Line line;
  const std::int64_t orbitals = s.occupied + s.virtual_orbitals;
  const std::int64_t independent = plan.header.num_independent();
  line << (index == 0 ? "alpha set: " : "beta set: ") << s.occupied << " occupied and "
       << s.virtual_orbitals << " virtual orbitals; " << quoted(plan.molecule) << " has "
       << independent << " independent functions";
  if (orbitals > independent)
    line << ": its last " << orbitals - independent << " virtual orbitals are cut";
  else if (orbitals < independent)
    line << ": " << independent - orbitals << " zero orbitals end the set";
  con.line({line.view()});
}

}  // namespace

void print_plan(Console& con, const Plan& plan) {
  if (!plan.header_read) return;
  const checkpoint::MoleculeHeader& h = plan.header;
  Line line;
  line << "molecule " << quoted(plan.molecule) << ": ";
  if (plan.molecule_atoms >= 0)
    line << plan.molecule_atoms << " atoms, ";
  else
    line << "no atom records, ";
  line << h.num_basis() << " basis functions, " << h.num_independent()
       << " independent functions, ";
  if (h.has_electrons())
    line << h.alpha_electrons() << " alpha and " << h.beta_electrons() << " beta electrons";
  else
    line << "no electron counts";
  con.line({line.view()});

  for (std::size_t i = 0; i < plan.fragments.size(); ++i)
    if (plan.fragments[i].placed) fragment_line(con, i, plan.fragments[i]);
  for (int k = 0; k < 2; ++k)
    if (plan.sets[static_cast<std::size_t>(k)].done) set_line(con, plan, k);
  if (plan.sets[0].done && plan.sets[1].done) {
    Line totals;
    totals << "electrons: the fragments give " << plan.sets[0].occupied << " alpha and "
           << plan.sets[1].occupied << " beta";
    if (h.has_electrons()) {
      totals << "; " << quoted(plan.molecule) << " has " << h.alpha_electrons() << " and "
             << h.beta_electrons();
      const bool same = plan.sets[0].occupied == h.alpha_electrons() &&
                        plan.sets[1].occupied == h.beta_electrons();
      totals << (same ? "" : " (they differ)");
    }
    con.line({totals.view()});
  }
}

namespace {

// "needs 4096 bytes, and its file system has 1024 free", after the subject.
void describe_shortfall(Line& line, const checkpoint::CommitForecast& c) {
  line << "needs " << static_cast<std::int64_t>(c.needed) << " bytes, and "
       << (c.size_limit ? "the file-size limit is " : "its file system has ")
       << static_cast<std::int64_t>(c.available) << (c.size_limit ? " bytes" : " free");
}

}  // namespace

void describe_commit_stop(Line& line, const checkpoint::CommitForecast& c) {
  line << "merged.fchk ";
  if (c.needed > 0)
    describe_shortfall(line, c);
  else
    line << c.why;
}

void print_plan_end(Console& con, const Plan& plan, bool tests_passed) {
  const checkpoint::CommitForecast& c = plan.commit;
  if (c.ok()) {
    con.say(tests_passed ? "A run would write merged.fchk." : "A run would not write merged.fchk.");
    return;
  }
  Line line;
  line << "A run would not write merged.fchk: ";
  if (c.needed > 0) {
    line << "it ";
    describe_shortfall(line, c);
  } else {
    line << "it would stop at the start, as ";
    describe_commit_stop(line, c);
  }
  line << " (I/O status " << static_cast<std::int64_t>(checkpoint::code(c.status)) << ")";
  con.line({line.view()});
}

}  // namespace report
