-- Blocks.lua — the block kinds of this server. Read once at start-up; restart
-- the server after a change. Every entry of the table Blocks defines one kind:
--   ID                 kind number, 1..255 (0 is air and is always defined)
--   IsObject           cells of this kind carry an object record (an orientation)
--   AdjustToNormal     that record keeps the normal it was placed against; it is
--                      saved with the map and sent to clients
--   IsTrigger          using the block (interaction) has the effects below:
--   ReplaceWith        kind that replaces the used block
--   ReplaceBlocks      {from, to, from, to, ...}: kinds replaced in the 32-cell
--                      box around the used block, first matching pair wins
--   TriggeredBlock, TriggeredOnTouch, TriggeredOnAction: kept for clients
-- Kinds 1, 2, 6, 9, 10 and 20..23 are used by terrain generation and by
-- flowing water; keep their numbers.

-- Terrain
table.insert(Blocks, { ID = 1 })   -- grass
table.insert(Blocks, { ID = 2 })   -- dirt
table.insert(Blocks, { ID = 3 })   -- sand
table.insert(Blocks, { ID = 6 })   -- stone
table.insert(Blocks, { ID = 9 })   -- water: flows into cells opened next to it
table.insert(Blocks, { ID = 10 })  -- snow

-- Building blocks
table.insert(Blocks, { ID = 4 })   -- wood
table.insert(Blocks, { ID = 5 })   -- planks
table.insert(Blocks, { ID = 7 })   -- glass
table.insert(Blocks, { ID = 8 })   -- brick
table.insert(Blocks, { ID = 11 })  -- leaves
table.insert(Blocks, { ID = 12 })  -- gravel

-- Vegetation, scattered on grass by terrain generation
for id = 20, 23 do
    table.insert(Blocks, { ID = id, IsObject = true, AdjustToNormal = true })
end

-- Door: using the closed door (30) opens it (31), using the open one closes it.
table.insert(Blocks, { ID = 30, IsObject = true, AdjustToNormal = true, IsTrigger = true,
                       TriggeredOnAction = true, ReplaceWith = 31 })
table.insert(Blocks, { ID = 31, IsObject = true, AdjustToNormal = true, IsTrigger = true,
                       TriggeredOnAction = true, ReplaceWith = 30 })
