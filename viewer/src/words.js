// Words the report, the live stand and the pages made in Node share.

// "1 block", "2 blocks": a count with its noun, which takes an s unless the count is one
// (plural: the noun's other form when it is not noun + "s").
export function countOf(n, noun, plural = `${noun}s`) {
  return `${n} ${Number(n) === 1 ? noun : plural}`;
}
