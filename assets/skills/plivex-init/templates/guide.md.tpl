# <Task, as a verb phrase>

<First paragraph: what the reader achieves and when they need this guide.>

## Prerequisites

- <access, tools, state of the project>

## Steps

1. <one action>

   ```bash
   <command>
   ```

2. <next action>

## Result

<What the reader sees when it worked, and how to check it.>

## Undo

<How to reverse the task, or why it cannot be reversed.>

## Related

- <explanation or reference links>

## Troubleshooting

| Problem | Cause and fix |
|---|---|
| <message> | <what to do> |
