#include "report/plan_json.h"

#include <cstdint>
#include <optional>

#include "report/json.h"
#include "report/line.h"
#include "report/messages.h"
#include "report/warnings.h"

namespace report {
namespace {

using Count = std::optional<std::int64_t>;

Count known(bool read, std::int64_t value) { return read ? Count(value) : std::nullopt; }

void molecule(JsonWriter& json, const Plan& plan) {
  if (!plan.header_read) {
    json.null();
    return;
  }
  const checkpoint::MoleculeHeader& h = plan.header;
  json.begin_object()
      .key("file")
      .string(plan.molecule)
      .key("basis_functions")
      .integer(h.num_basis())
      .key("independent_functions")
      .integer(h.num_independent())
      .key("alpha_electrons")
      .integer(known(h.has_electrons(), h.alpha_electrons()))
      .key("beta_electrons")
      .integer(known(h.has_electrons(), h.beta_electrons()))
      .key("atoms")
      .integer(known(plan.molecule_atoms >= 0, plan.molecule_atoms))
      .end_object();
}

// Its rows as ascending 1-based ranges, runs that meet joined.
void rows(JsonWriter& json, const FragmentPlan& f) {
  json.begin_array();
  std::size_t i = 0;
  while (i < f.runs.size()) {
    const std::int64_t first = f.runs[i].molecule_first_row + 1;
    std::int64_t last = first + f.runs[i].count - 1;
    while (++i < f.runs.size() && f.runs[i].molecule_first_row + 1 == last + 1)
      last += f.runs[i].count;
    json.begin_array().integer(first).integer(last).end_array();
  }
  json.end_array();
}

void fragment(JsonWriter& json, std::size_t index, const FragmentPlan& f) {
  json.begin_object()
      .key("line")
      .integer(static_cast<std::int64_t>(index + 1))
      .key("letter")
      .string(std::string_view(&f.letter, 1))
      .key("flipped")
      .boolean(f.letter != 'a')
      .key("file")
      .string(f.file)
      .key("molecule_atoms")
      .begin_array();
  if (f.kind != merge::PlacementKind::without_records)
    for (const std::int32_t atom : f.atoms) json.integer(std::int64_t{atom} + 1);
  json.end_array().key("rows");
  rows(json, f);
  json.key("basis_functions")
      .integer(f.num_basis)
      .key("orbitals")
      .integer(f.num_independent)
      .key("alpha_electrons")
      .integer(known(f.read[0], f.file_electrons[0]))
      .key("beta_electrons")
      .integer(known(f.read[1], f.file_electrons[1]))
      .key("restricted")
      .boolean(f.restricted)
      .key("occupied_to_alpha")
      .integer(known(f.given_read[0], f.given[0]))
      .key("occupied_to_beta")
      .integer(known(f.given_read[1], f.given[1]))
      .end_object();
}

// What a run would warn of once merged.fchk is complete, in the order it would.
void warnings(JsonWriter& json, const Plan& plan) {
  json.begin_array();
  for (const FragmentPlan& f : plan.fragments) {
    if (!f.placed) continue;
    for (const AtomCheckGap& gap : f.atom_gaps) {
      Line line;
      describe_atom_gap(line, gap);
      json.string(line.view());
    }
  }
  std::array<SetCounts, 2> sets;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const SetPlan& s = plan.sets[i];
    sets[i] = {s.done, s.occupied, s.occupied + s.virtual_orbitals};
  }
  count_warnings(plan.molecule, plan.header, sets, plan.molecule_has_atom_records,
                 [&](std::string_view sentence) { json.string(sentence); });
  json.end_array();
}

void run_end(JsonWriter& json, const Plan& plan, const CheckEnd& end) {
  json.begin_object();
  const bool writes = plan.commit.ok() && !end.refused && end.io_stop == nullptr;
  json.key("writes").boolean(writes);
  if (writes) {
    json.end_object();
    return;
  }
  json.key("io_status");
  if (!plan.commit.ok()) {
    json.integer(checkpoint::code(plan.commit.status)).key("reason");
    Line line;
    describe_commit_stop(line, plan.commit);
    json.string(line.view());
  } else if (end.io_stop != nullptr) {
    json.integer(checkpoint::code(end.io_stop->status)).key("reason");
    Line line;
    line << quoted(end.io_stop->name) << ": " << std::string_view(end.io_stop->kind);
    json.string(line.view());
  } else {
    json.null().key("reason").null();
  }
  json.end_object();
}

void refusal(JsonWriter& json, const CheckEnd& end) {
  if (!end.refused) {
    json.null();
    return;
  }
  json.begin_array();
  std::string_view text = end.refusal;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    json.string(line);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
  }
  json.string(kVerdictUnsuccessful);
  json.end_array();
}

void io_stop(JsonWriter& json, const checkpoint::IoStop* stop) {
  if (stop == nullptr) {
    json.null();
    return;
  }
  json.begin_object()
      .key("status")
      .integer(checkpoint::code(stop->status))
      .key("file")
      .string(stop->name)
      .key("what")
      .string(stop->kind)
      .end_object();
}

}  // namespace

std::string plan_json(const Plan& plan, const CheckEnd& end) {
  std::string out;
  JsonWriter json(out);
  json.begin_object().key("fragmerge_plan").integer(1);
  json.newline(1).key("molecule");
  molecule(json, plan);
  json.newline(1).key("fragments").begin_array();
  for (std::size_t i = 0; i < plan.fragments.size(); ++i)
    if (plan.fragments[i].placed) fragment(json.newline(2), i, plan.fragments[i]);
  json.end_array();
  json.newline(1).key("electrons").begin_object();
  for (const checkpoint::Spin spin : {checkpoint::Spin::alpha, checkpoint::Spin::beta}) {
    const SetPlan& s = plan.sets[static_cast<std::size_t>(spin)];
    json.key(set_name(spin)).integer(known(s.done, s.occupied));
  }
  json.end_object();
  json.newline(1).key("warnings");
  warnings(json, plan);
  json.newline(1).key("run");
  run_end(json, plan, end);
  json.newline(1).key("refusal");
  refusal(json, end);
  json.newline(1).key("io_stop");
  io_stop(json, end.io_stop);
  json.newline(1).key("complete").boolean(!end.refused && end.io_stop == nullptr).end_object();
  out += '\n';
  return out;
}

void print_plan_json(Console& con, const Plan& plan, const CheckEnd& end) {
  con.write(plan_json(plan, end));
}

void print_refused_plan_json(Console& con, const Plan& plan, const merge::Refusal& refused) {
  std::string lines;
  Console capture(&lines);
  print_refusal(capture, refused);
  print_plan_json(con, plan, {true, lines, nullptr});
}

}  // namespace report
