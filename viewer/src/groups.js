// Grouping of layers into the aircraft's parts, for the plots and the model's colours.
//
// A layer belongs to the first group whose rule matches its name; a layer that no rule names
// takes the group of its parent (so tyres under a gear beam go with that gear); what is left
// falls into "Other". The aircraft object and the layers it hangs from (the landing run's
// carrier) are the aircraft's movement; the other objects and their layers form their own group. The rules look only at name patterns that both aircraft share.
export const GROUPS = [
  { id: 'movement', title: 'Aircraft movement (the aircraft and what carries it)', colour: '#7a7a7a' },
  { id: 'spoilers', title: 'Spoilers', colour: '#3b7dd8', rule: /spoiler/i },
  { id: 'reversers', title: 'Thrust reversers', colour: '#8e44ad', rule: /revon/i },
  { id: 'engines', title: 'Engines and fans', colour: '#6c3483', rule: /^engine_|^Z_e\d(low|high)$/i },
  { id: 'flaps', title: 'Flaps and flap arms', colour: '#1f9e89', rule: /flap/i },
  { id: 'slats', title: 'Slats', colour: '#27ae60', rule: /slat/i },
  { id: 'nose_gear', title: 'Nose gear (strut, steering, tyres, doors)', colour: '#d35400', rule: /nose/i },
  { id: 'main_gear', title: 'Main gear (doors, struts, bogies, tyres)', colour: '#e67e22', rule: /^Z_\d(main|wing)|shaf/i },
  { id: 'wheels', title: 'Wheels (tyre layer)', colour: '#a04000', rule: /^tire$/i },
  { id: 'lights', title: 'Exterior lights (levels)', colour: '#f1c40f', rule: /light/i },
  { id: 'body', title: 'Body, wings, door and level layer', colour: '#95a5a6', rule: /body|door|wing|^level/i },
  { id: 'peers', title: 'Tug and tow bar, other objects', colour: '#c0392b' },
  { id: 'host_light', title: 'Host light source', colour: '#f39c12' },
  { id: 'other', title: 'Other layers', colour: '#bdc3c7' },
];

export const GROUP_BY_ID = new Map(GROUPS.map((g) => [g.id, g]));

// The ids of the aircraft object and of every layer it hangs from (the landing run's carrier
// "approach", say): what moves them moves the whole aircraft.
function aircraftCarriers(run) {
  const ids = new Set();
  for (let l = run.aircraft ? run.byId.get(run.aircraft.id) : null; l; l = run.byHandle.get(l.parent)) ids.add(l.id);
  return ids;
}

// Assigns layer.group for every layer of the run (parents come before children).
export function assignGroups(run) {
  const aircraftId = run.aircraft ? run.aircraft.id : null;
  const carriers = aircraftCarriers(run);
  for (const l of run.layers) {
    if (carriers.has(l.id)) {
      l.group = 'movement';
      continue;
    }
    if (l.object) {
      l.group = 'peers';
      continue;
    }
    if (l.owner !== aircraftId) {
      l.group = 'peers';
      continue;
    }
    const g = GROUPS.find((x) => x.rule && x.rule.test(l.name));
    if (g) {
      l.group = g.id;
      continue;
    }
    const parent = run.byHandle.get(l.parent);
    l.group = parent && !parent.object && parent.group ? parent.group : 'other';
  }
}
