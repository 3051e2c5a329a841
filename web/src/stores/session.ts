// The steps of a till's session that other areas of the page own. The login runs them at
// their moment; an area adds its step when it is loaded (the offline data: reload the
// catalogue after a registration), so the login imports none of the areas it hands over to.
type Step = () => Promise<void>

const afterRegistration: Step[] = []

/** Adds a step to run after a till is registered on this device. */
export function onTillRegistered(step: Step): void {
  afterRegistration.push(step)
}

/** Runs the steps in the order they were added; the first failure raises. */
export async function tillRegistered(): Promise<void> {
  for (const step of afterRegistration) await step()
}
