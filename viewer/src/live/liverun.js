// The live stand's run: the report's run model (runmodel.js) fed by the simulator's events, one
// "frame" event at a time, as the report's modules read a run.
import { checkFormat, createRun, LIVE_EVENTS_FORMAT } from '../runmodel.js';

// A run from the stand's "ready" event. Returns the run model with addFrame(event) (returns
// { newColumns, newLights }) and addCommand(event). Throws on a ready event of another format.
export function createLiveRun(ready) {
  checkFormat('the stand\'s "ready" event', ready.format, LIVE_EVENTS_FORMAT);
  const summary = {
    deliverable: ready.deliverable, scenario: ready.scenario, frame_rate: ready.frame_rate,
    scene: ready.scene, commands: [], checks: [],
  };
  const run = createRun(summary);
  // Adds a "command" event to the commands the plots mark.
  run.addCommand = (event) => {
    summary.commands.push(event);
  };
  return run;
}
