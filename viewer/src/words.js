// Words the report, the live stand and the pages made in Node share.

// "1 block", "2 blocks": a count with its noun, which takes an s unless the count is one
// (plural: the noun's other form when it is not noun + "s").
export function countOf(n, noun, plural = `${noun}s`) {
  return `${n} ${Number(n) === 1 ? noun : plural}`;
}

// What a check reported as not applicable means, where the count is shown: in a few words, and
// in full.
export const NOT_APPLICABLE_SHORT = 'what they check never came up in this run';
export const NOT_APPLICABLE_MEANS = 'Not applicable: the run never reached what the check is about (the command, motion or state it checks did not occur), so the check could neither pass nor fail.';
